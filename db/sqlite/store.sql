-- Store database: users and company context for the service sign-in, parameter overrides,
-- the upload triggers with the point-of-sale documents they name, the upload log, the mail
-- queue and the tables the report functions read.
-- Text compares without regard to letter case, as on the suite's SQL Server databases.

-- Sign-in ------------------------------------------------------------------------------------

CREATE TABLE SysUser (
    UserCode          TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
    UserName          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    UserPswd          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    UserGroup         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Status            TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefCO             TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefBranch         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefWH             TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefSalesRep       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefAccount        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefTillNo         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    UseSession        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Supervisor        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SuperCardNo       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowCash         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowCheques      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowCreditCards  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowVouchers     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowTransfers    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowTenderType1  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowTenderType2  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowTenderType3  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowTenderType4  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderType1       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderType2       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderType3       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderType4       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LimitCash         REAL NOT NULL DEFAULT 0,
    LimitCreditCards  REAL NOT NULL DEFAULT 0,
    LimitVouchers     REAL NOT NULL DEFAULT 0,
    LimitTransfers    REAL NOT NULL DEFAULT 0,
    LimitTenderType1  REAL NOT NULL DEFAULT 0,
    LimitTenderType2  REAL NOT NULL DEFAULT 0,
    LimitTenderType3  REAL NOT NULL DEFAULT 0,
    LimitTenderType4  REAL NOT NULL DEFAULT 0,
    TenderForm1       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderForm2       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderForm3       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderForm4       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowViewCost     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AllowViewProfit   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DefaultPrinter    TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);

CREATE TABLE SysUserGroup (
    CO          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    UserGroup   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Description TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, UserGroup)
);

CREATE TABLE POSCOFTillMst (
    CO        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COFTillNo TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Name      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    VisUser   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, Branch, COFTillNo)
);

CREATE TABLE SysUserComp (
    UserCode TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CO       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (UserCode, CO, Branch)
);

CREATE TABLE SysCompany (
    CO             TEXT COLLATE NOCASE NOT NULL PRIMARY KEY,
    COName         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COBusAddress1  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COBusAddress2  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COBusAddress3  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COBusAddress4  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COPostAddress1 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COPostAddress2 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COPostAddress3 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COPostAddress4 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COPhone        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COFax          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COEMail        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CORegNo        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COVatNo        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    COWebSite      TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);

CREATE TABLE SysBranch (
    CO             TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRName         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ShortName      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRBusAddress1  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRBusAddress2  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRBusAddress3  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRBusAddress4  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRPostAddress1 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRPostAddress2 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRPostAddress3 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRPostAddress4 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRTel          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRFax          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRWebSite      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Online         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BranchType     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TradingBranch  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BranchCategory TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, Branch)
);

CREATE TABLE SysBRShare (
    CO     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRANCH TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SHSTK  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SHCRD  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SHDEB  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SHGLG  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SHPUR  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SHVIP  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, BRANCH)
);

-- Periods may overlap (the first row found decides); AP is compared with quoted numbers,
-- which integer affinity converts.
CREATE TABLE SYSAP (
    CO       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AP       INTEGER NOT NULL DEFAULT 0,
    FromDate TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ToDate   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    APOpen   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    APActive TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, AP)
);

CREATE TABLE GLGBankMaster (
    CO         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BankCode   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BankName   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BranchCode TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BankAccNo  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, BankCode)
);

-- Parameters -----------------------------------------------------------------------------------

-- Empty Branch, ModCode and UserCode mark the level: company rows have an empty branch and
-- module; module rows other than CRD, GSM and GLG are read at branch level only.
CREATE TABLE SYSParameter (
    CO         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ModCode    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    UserCode   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ParamNo    INTEGER NOT NULL DEFAULT 0,
    ParamValue TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, Branch, ModCode, UserCode, ParamNo)
);

CREATE TABLE SYSGrpParam (
    CO         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    UserGroup  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ParamNo    INTEGER NOT NULL DEFAULT 0,
    ParamValue TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, UserGroup, ParamNo)
);

CREATE TABLE SysTax (
    SeqNo    INTEGER NOT NULL DEFAULT 0,
    TaxCode  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TaxDesc  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TaxRate  REAL NOT NULL DEFAULT 0,
    FromDate TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ToDate   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (TaxCode, FromDate)
);

-- Upload -------------------------------------------------------------------------------------

-- Rows come from the point of sale; the service only selects and marks them.
CREATE TABLE SvrVIPTrig (
    RecID        INTEGER PRIMARY KEY,
    Status       TEXT COLLATE NOCASE NOT NULL DEFAULT '0',
    CO           TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TxTp         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    StockCode    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LinkCode     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Description1 TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PriceCode    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Account      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SubAccount   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DocNo        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Text1        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Text2        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Text3        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CreateDate   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CreateTime   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    -- Widths of the suite's columns, which SQLite would not enforce from a declared length.
    ReturnMsg    TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(ReturnMsg) <= 200),
    APIRequest   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    APIResponse  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ProcessDate  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ProcessTime  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ProcessUser  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ProcessMacID TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(ProcessMacID) <= 20)
);

-- The pending-trigger selection in its order, however many processed rows the table keeps.
CREATE INDEX IX_SvrVIPTrig_Pending ON SvrVIPTrig (CO, Branch, TxTp, Status, CreateDate, CreateTime);

-- The document tables below allow NULL outside their keys: the batch builder reads a null as
-- empty text or 0, and tests need to store one. Amounts are stored unsigned; the builder
-- negates them for a return.
CREATE TABLE DOCHeader (
    CO            TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SourceBranch  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TxTp          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DocNo         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Account       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Name          TEXT COLLATE NOCASE DEFAULT '',
    TillNo        TEXT COLLATE NOCASE DEFAULT '',
    TranDate      TEXT COLLATE NOCASE DEFAULT '',
    TranTime      TEXT COLLATE NOCASE DEFAULT '',
    UField3       TEXT COLLATE NOCASE DEFAULT '',
    UField4       TEXT COLLATE NOCASE DEFAULT '',
    UnAllocated   TEXT COLLATE NOCASE DEFAULT '',
    TotalIncl     REAL DEFAULT 0,
    TotalVAT      REAL DEFAULT 0,
    DocDiscount   REAL DEFAULT 0,
    -- Tender columns: Cash is what was tendered, TenderChange what was handed back.
    Cash          REAL DEFAULT 0,
    Cheques       REAL DEFAULT 0,
    CreditCards   REAL DEFAULT 0,
    Vouchers      REAL DEFAULT 0,
    Transfers     REAL DEFAULT 0,
    Wallets       REAL DEFAULT 0,
    TenderAmount1 REAL DEFAULT 0,
    TenderAmount2 REAL DEFAULT 0,
    TenderAmount3 REAL DEFAULT 0,
    TenderAmount4 REAL DEFAULT 0,
    TenderChange  REAL DEFAULT 0,
    RoundingUp    REAL DEFAULT 0,
    RoundingDown  REAL DEFAULT 0,
    PRIMARY KEY (CO, SourceBranch, TxTp, DocNo)
);

-- Barcode, Description1, DeptCode and StockType come from STKMaster; the line keeps none of
-- them, so the stock item's values are the ones read. Lines come back in insertion order.
CREATE TABLE DOCDetails (
    CO            TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SourceBranch  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TxTp          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DocNo         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Account       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    StockCode     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LinkCode      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    -- Whole numbers; a fractional value stays REAL under integer affinity and is rounded on read.
    Quantity      INTEGER DEFAULT 0,
    VATRate       INTEGER DEFAULT 0,
    LineTotalIncl REAL DEFAULT 0,
    LineVAT       REAL DEFAULT 0,
    LineDiscount  REAL DEFAULT 0,
    Promotion     TEXT COLLATE NOCASE DEFAULT '',
    PromotionCode TEXT COLLATE NOCASE DEFAULT '',
    Text1         TEXT COLLATE NOCASE DEFAULT '',
    BaseRef       TEXT COLLATE NOCASE DEFAULT '',
    BaseType      TEXT COLLATE NOCASE DEFAULT ''
);

-- The lines of one document; rows of equal key keep their insertion order.
CREATE INDEX IX_DOCDetails_Doc ON DOCDetails (CO, SourceBranch, TxTp, DocNo);

-- PayCode "VC" with VoucherType "J" is change loaded onto the rewards card, "I" a redemption.
CREATE TABLE DOCPayments (
    RecID       INTEGER PRIMARY KEY,
    CO          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TxTp        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DocNo       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PayCode     TEXT COLLATE NOCASE DEFAULT '',
    VoucherType TEXT COLLATE NOCASE DEFAULT '',
    Amount      REAL DEFAULT 0
);

CREATE INDEX IX_DOCPayments_Doc ON DOCPayments (CO, Branch, TxTp, DocNo);

CREATE TABLE STKMaster (
    CO           TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    StockCode    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LinkCode     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Barcode      TEXT COLLATE NOCASE DEFAULT '',
    Description1 TEXT COLLATE NOCASE DEFAULT '',
    DeptCode     TEXT COLLATE NOCASE DEFAULT '',
    StockType    TEXT COLLATE NOCASE DEFAULT '',
    PRIMARY KEY (CO, Branch, StockCode, LinkCode)
);

CREATE TABLE STKDept (
    CO          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    DeptCode    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Description TEXT COLLATE NOCASE DEFAULT '',
    PRIMARY KEY (CO, DeptCode)
);

CREATE TABLE POSTillMaster (
    CO     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TillNo TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Name   TEXT COLLATE NOCASE DEFAULT '',
    PRIMARY KEY (CO, Branch, TillNo)
);

-- One row per refused or failed batch post. No password is ever written to XPassword.
CREATE TABLE SysTamsoraLogs (
    RecID          INTEGER PRIMARY KEY,
    CO             TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(CO) <= 10),
    Branch         TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(Branch) <= 10),
    LogDate        TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(LogDate) <= 10),
    DocNo          TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TxTp           TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    APIRequestbody TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    APIResponse    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    APIErrorMsg    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    APIEndpoint    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BaseURL        TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    XUsername      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    XPassword      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    XPlatformType  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CardNo         TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);

-- Mail queue ---------------------------------------------------------------------------------

-- Status "P" pending, "S" sent, "X" given up. AttemptCount may be NULL, which counts as 0.
CREATE TABLE SysEmailLog (
    RecID        INTEGER PRIMARY KEY,
    CO           TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Branch       TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Status       TEXT COLLATE NOCASE NOT NULL DEFAULT 'P',
    EmailType    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Recipient    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Subject      TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(Subject) <= 500),
    HTMLBody     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PlainBody    TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AppName      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    Hostname     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CreateDate   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CreateTime   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CreateUser   TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    CreateMacID  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AttemptCount INTEGER DEFAULT 0,
    LastAttempt  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    LastError    TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(LastError) <= 1024),
    Reason       TEXT COLLATE NOCASE NOT NULL DEFAULT '' CHECK (length(Reason) <= 100),
    SendDate     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    SendTime     TEXT COLLATE NOCASE NOT NULL DEFAULT ''
);

-- Report functions ---------------------------------------------------------------------------

CREATE TABLE SYSWH (
    CO     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRANCH TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    WH     TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    WHNAME TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, BRANCH, WH)
);

-- Ageing buckets may be NULL; the balance adds the others.
CREATE TABLE DEBBALANCE (
    CO      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRANCH  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    ACCOUNT TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    AP      INTEGER NOT NULL DEFAULT 0,
    DCURR   REAL DEFAULT 0,
    D030    REAL DEFAULT 0,
    D060    REAL DEFAULT 0,
    D090    REAL DEFAULT 0,
    D120    REAL DEFAULT 0,
    D150    REAL DEFAULT 0,
    D180    REAL DEFAULT 0,
    DOver   REAL DEFAULT 0,
    PRIMARY KEY (CO, BRANCH, ACCOUNT, AP)
);

CREATE TABLE SYSMESSAGE (
    CO      TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    BRANCH  TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    MODCODE TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    MSGCODE TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    MSGTEXT TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, BRANCH, MODCODE, MSGCODE)
);

CREATE TABLE SYSTender (
    CO         TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderType TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    TenderDesc TEXT COLLATE NOCASE NOT NULL DEFAULT '',
    PRIMARY KEY (CO, TenderType)
);
