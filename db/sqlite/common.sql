-- Common database of the suite: the stores each server serves, program versions and titles,
-- error messages and the defaults of the system parameters.
-- Text compares without regard to letter case, as on the suite's SQL Server databases.

CREATE TABLE vcSvrCategory (
    Suite       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SvrCatCode  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Description TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (Suite, SvrCatCode)
);

-- No key over company and branch: one store may be served twice by a server.
CREATE TABLE vcServices (
    Suite          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SvrCatCode     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SvrName        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefCO          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefBranch      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LocDBHost      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LocDBDBase     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LocDBUser      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LocDBPswd      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LocDBConnector TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    -- Seconds; may be NULL, which the service reads as 0.
    RunInterval0   INTEGER DEFAULT 0
);

CREATE TABLE vcSettings (
    DefCo       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefBranch   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SvrCatCode  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DisplayName TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (DefCo, DefBranch, SvrCatCode)
);

CREATE TABLE vcVersions (
    PgmName     TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
    Version     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Description TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LastPCName  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Lastupd     TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);

CREATE TABLE vcMainMenu (
    PgmName     TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
    DisplayName TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);

-- The service asks with the number as a quoted literal; integer affinity converts it.
CREATE TABLE vcErrorMessages (
    Suite   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ErrorNo INTEGER NOT NULL,
    Message TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Comment TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (Suite, ErrorNo)
);

-- ParmType "B", "C" or "U" gives the codes BRANCH, CO and USER; any other type takes ModCode.
-- No key: duplicate defaults are legal and the first one read wins.
CREATE TABLE vcSysParmControl (
    Suite        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ParmType     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ModCode      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ParmNo       INTEGER NOT NULL DEFAULT 0,
    ParmName     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefaultValue TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);
