#pragma once

class Dataset;

// Times the list's tools on an open list: sorting by a column (re-sorting the rows in memory), find-next
// (the first find also builds the index of shown texts) and export to CSV, beside the time of opening.
void benchListTools(Dataset& list, double openMs, int runs);
