#pragma once

#include <QString>
#include <exception>
#include <string>

namespace rtl {

// Root of every error the system raises; the message is what dialogs and logs show.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : fMessage(std::move(message)), fUtf8(fMessage.toStdString()) {}
    const QString& Message() const { return fMessage; }
    const char* what() const noexcept override { return fUtf8.c_str(); }

private:
    QString fMessage;
    std::string fUtf8;
};

class EConvertError : public Exception {
    using Exception::Exception;
};
class ERangeError : public Exception {
    using Exception::Exception;
};
class EIntOverflow : public Exception {
    using Exception::Exception;
};
class EInOutError : public Exception {
    using Exception::Exception;
};
class EDatabaseError : public Exception {
    using Exception::Exception;
};
class EZeroDivide : public Exception {
    using Exception::Exception;
};

// The text of any caught error, as the original's E.Message.
QString ErrorMessage(const std::exception& e);

} // namespace rtl
