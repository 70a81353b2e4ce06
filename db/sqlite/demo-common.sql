-- Demo seed of the common database, applied after common.sql.
-- @STOREHOST@ is replaced by the demo script with the folder that holds store.db.

INSERT INTO vcSvrCategory (Suite, SvrCatCode, Description)
VALUES ('VANTORA', 'TRSVR', 'Tamsora Rewards Upload Servers');

INSERT INTO vcServices (Suite, SvrCatCode, SvrName, DefCO, DefBranch, LocDBHost, LocDBDBase,
                        LocDBUser, LocDBPswd, LocDBConnector, RunInterval0)
VALUES ('VANTORA', 'TRSVR', 'TRSVR', 'CO1', 'BR1', '@STOREHOST@', 'store', 'svc', 'store-secret', '', 10);

INSERT INTO vcSettings (DefCo, DefBranch, SvrCatCode, DisplayName)
VALUES ('CO1', 'BR1', 'TRSVR', 'Demo Supermarket');

INSERT INTO vcVersions (PgmName, Version, Description, LastPCName, Lastupd)
VALUES ('vtaTSOSvr', '1.00.00', 'Tamsora Rewards Upload Service', '', '');

INSERT INTO vcMainMenu (PgmName, DisplayName)
VALUES ('vtaTSOSvr', 'Tamsora Rewards Upload Service');

INSERT INTO vcErrorMessages (Suite, ErrorNo, Message, Comment)
VALUES ('VANTORA', 1, 'The store database could not be reached.',
        'Check the store''s database settings in vcServices and that its server is running.');

-- ParmType "C" company level; "M" a module parameter named by ModCode.
INSERT INTO vcSysParmControl (Suite, ParmType, ModCode, ParmNo, ParmName, DefaultValue) VALUES
    ('VANTORA', 'C', '',    40,  'Cost Decimals',               '2'),
    ('VANTORA', 'C', '',    69,  'Default Bank Code',           ''),
    ('VANTORA', 'C', '',    76,  'Default Cash Account',        ''),
    ('VANTORA', 'M', 'GLG', 28,  'GL Sub-Accounts',             'N'),
    ('VANTORA', 'M', 'GLG', 29,  'GL Account Length',           '4'),
    ('VANTORA', 'M', 'GLG', 30,  'GL Sub-Account Length',       '0'),
    ('VANTORA', 'M', 'SYS', 211, 'Tamsora Base URL',            ''),
    ('VANTORA', 'M', 'SYS', 212, 'Tamsora User Name',           ''),
    ('VANTORA', 'M', 'SYS', 213, 'Tamsora Password',            ''),
    ('VANTORA', 'M', 'SYS', 214, 'Tamsora Platform Type',       'POS'),
    ('VANTORA', 'M', 'SYS', 215, 'Tamsora Partner Number',      '');
