#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// Plain record classes held in the process-wide owning lists.

// An owning list: removing an element or freeing the list frees the elements.
template <class T> using TObjectList = std::vector<std::unique_ptr<T>>;

class TOpenForm {
public:
    QString FormTitle;
    QString FormName;
    int32_t FormNumber = 0;
};

class TReportCriterion {
public:
    QString Criterion;
    QString Value;
};

class TSelectionList {
public:
    QString Type;
    QString Code;
    QString Name;
};

class TVatRate {
public:
    QString VATCode;
    QString Description;
    double VATRate = 0;
    QString FromDate;
    QString ToDate;
};

class TParameter {
public:
    QString ParamCode;
    int32_t ParamNo = 0;
    QString ParamName;
    QString ParamValue;
};

class TAccessRule {
public:
    QString ModCode;
    int32_t AccessNo = 0;
    QString AccessValue;
    QString AccessName;
};

class TRepAccessRule {
public:
    int32_t AccessLevel = 0;
    QString Description;
    bool Allowed = false;
};
