#include "admin/frm_HVBuild.h"

void TfrmHVBuild::ShowBuildsWindow(QWidget*, TdmHalvorn*) {}
