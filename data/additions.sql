-- Tables that later versions added to the project database. A new project gets them with the rest of
-- the schema; a project made before them gets the missing ones on its first open by a version that
-- knows them, all in one transaction. Each table's statements follow a line "-- table NAME"; nothing
-- here changes the shape of what exists, so older programs keep working on the same file.

-- table HV_QUERY
-- The defect list's named queries, shared by the whole team: each one's definition in its saved form.
CREATE TABLE HV_QUERY (
    HV_QUERY_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    QUERY_NAME_TXT TEXT COLLATE NOCASE NOT NULL UNIQUE CHECK (length(QUERY_NAME_TXT) <= 50),
    QUERY_DEFINITION_TXT TEXT NOT NULL,
    CREATE_USER_ID INTEGER DEFAULT 0,
    CREATE_DATETIME DATETIME,
    UPDATE_USER_ID INTEGER DEFAULT 0,
    UPDATE_DATETIME DATETIME
);
