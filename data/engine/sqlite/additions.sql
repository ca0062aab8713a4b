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

-- table HV_HISTORY
-- The change history of defects, written in the same transaction as the save it records: one row per
-- changed field (its column and the values before and after, as stored), one when a defect is created
-- and one when a comment or an attachment is added (REFERRED_ID names it). Rows are only ever added.
CREATE TABLE HV_HISTORY (
    HV_HISTORY_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    HV_DEFECT_ID INTEGER DEFAULT 0,
    CHANGE_USER_ID INTEGER DEFAULT 0,
    CHANGE_DATETIME DATETIME,
    CHANGE_KIND_TXT TEXT COLLATE NOCASE NOT NULL CHECK (length(CHANGE_KIND_TXT) BETWEEN 1 AND 20),
    FIELD_NAME_TXT TEXT COLLATE NOCASE CHECK (length(FIELD_NAME_TXT) <= 50),
    OLD_VALUE_TXT TEXT COLLATE NOCASE,
    NEW_VALUE_TXT TEXT COLLATE NOCASE,
    REFERRED_ID INTEGER DEFAULT 0
);
-- A defect's history, newest first.
CREATE INDEX HV_HISTORY_HV_DEFECT_ID ON HV_HISTORY (HV_DEFECT_ID, HV_HISTORY_ID);

-- table HV_HISTORY_SHOWN
-- What each history entry showed when it was written (the user's full name, the values before and after
-- with codes, builds and users by their descriptions then), written in the same transaction: a code, a
-- build or a user renamed later leaves the entry as it was. Entries without a row here show today's.
CREATE TABLE HV_HISTORY_SHOWN (
    HV_HISTORY_ID INTEGER PRIMARY KEY,
    CHANGE_USER_TXT TEXT,
    OLD_SHOWN_TXT TEXT,
    NEW_SHOWN_TXT TEXT
);

-- table HV_IMPORT_SOURCE
-- Where imported rows came from: one row per imported defect, comment or attachment (ROW_TABLE_TXT and
-- ROW_ID name it), with the source it came from (a tracker, a repository, a file), its id there and its
-- address where it has one, so the same import run again adds only what is new. Ids and sources compare
-- exactly: "a1" and "A1" are two rows of some trackers.
CREATE TABLE HV_IMPORT_SOURCE (
    HV_IMPORT_SOURCE_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    HV_DEFECT_ID INTEGER DEFAULT 0,
    ROW_TABLE_TXT TEXT COLLATE NOCASE NOT NULL CHECK (length(ROW_TABLE_TXT) BETWEEN 1 AND 30),
    ROW_ID INTEGER DEFAULT 0,
    SOURCE_TXT TEXT COLLATE BINARY NOT NULL CHECK (length(SOURCE_TXT) BETWEEN 1 AND 255),
    SOURCE_ID_TXT TEXT COLLATE BINARY NOT NULL CHECK (length(SOURCE_ID_TXT) BETWEEN 1 AND 255),
    SOURCE_URL_TXT TEXT COLLATE BINARY CHECK (length(SOURCE_URL_TXT) <= 1000),
    IMPORT_USER_ID INTEGER DEFAULT 0,
    IMPORT_DATETIME DATETIME
);
CREATE UNIQUE INDEX HV_IMPORT_SOURCE_SOURCE_ID ON HV_IMPORT_SOURCE (SOURCE_TXT, ROW_TABLE_TXT, SOURCE_ID_TXT);
CREATE INDEX HV_IMPORT_SOURCE_HV_DEFECT_ID ON HV_IMPORT_SOURCE (HV_DEFECT_ID);

-- table HV_COMMIT
-- The commits of a version-control repository that referred to a defect, each recorded once per defect
-- with the comment it added, so a scan of the same commits again adds nothing. Hashes are kept in
-- lower case.
CREATE TABLE HV_COMMIT (
    HV_COMMIT_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    HV_DEFECT_ID INTEGER DEFAULT 0,
    COMMIT_HASH_TXT TEXT COLLATE BINARY NOT NULL CHECK (length(COMMIT_HASH_TXT) BETWEEN 4 AND 64),
    COMMIT_ACTION_TXT TEXT COLLATE NOCASE NOT NULL CHECK (length(COMMIT_ACTION_TXT) BETWEEN 1 AND 10),
    HV_COMMENT_ID INTEGER DEFAULT 0,
    CREATE_USER_ID INTEGER DEFAULT 0,
    CREATE_DATETIME DATETIME
);
CREATE UNIQUE INDEX HV_COMMIT_DEFECT_HASH ON HV_COMMIT (HV_DEFECT_ID, COMMIT_HASH_TXT);

-- table HV_LINK
-- Links between defects, each stored once and seen from both ends: FROM_DEFECT_ID is a duplicate of
-- ('DUPLICATE'), blocks ('BLOCKS') or is related to ('RELATED') TO_DEFECT_ID; seen from TO_DEFECT_ID
-- the same link reads "has duplicate", "depends on" or "related to". Links are added and removed,
-- never changed.
CREATE TABLE HV_LINK (
    HV_LINK_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    FROM_DEFECT_ID INTEGER NOT NULL,
    TO_DEFECT_ID INTEGER NOT NULL,
    LINK_KIND_TXT TEXT NOT NULL CHECK (LINK_KIND_TXT IN ('DUPLICATE', 'BLOCKS', 'RELATED')),
    CREATE_USER_ID INTEGER DEFAULT 0,
    CREATE_DATETIME DATETIME,
    CHECK (FROM_DEFECT_ID <> TO_DEFECT_ID)
);
-- A defect's links from either end.
CREATE INDEX HV_LINK_FROM_DEFECT_ID ON HV_LINK (FROM_DEFECT_ID, LINK_KIND_TXT);
CREATE INDEX HV_LINK_TO_DEFECT_ID ON HV_LINK (TO_DEFECT_ID, LINK_KIND_TXT);
-- One link of a kind between two defects, whichever end it was added from.
CREATE UNIQUE INDEX HV_LINK_PAIR ON HV_LINK
    (min(FROM_DEFECT_ID, TO_DEFECT_ID), max(FROM_DEFECT_ID, TO_DEFECT_ID), LINK_KIND_TXT);
-- A defect is a duplicate of one defect at most.
CREATE UNIQUE INDEX HV_LINK_DUPLICATE_OF ON HV_LINK (FROM_DEFECT_ID) WHERE LINK_KIND_TXT = 'DUPLICATE';

-- table HV_USER_ROLE
-- Each user's role: Administrator, Member or Viewer. A user without a row is a Member and the ADMIN
-- account is always an Administrator, so a project from before roles works as it did until an
-- Administrator opens it and the roles are stored.
CREATE TABLE HV_USER_ROLE (
    HV_USER_ROLE_ID INTEGER PRIMARY KEY AUTOINCREMENT,
    HV_USER_ID INTEGER NOT NULL UNIQUE,
    ROLE_TXT TEXT COLLATE NOCASE NOT NULL CHECK (ROLE_TXT IN ('Administrator', 'Member', 'Viewer'))
);
