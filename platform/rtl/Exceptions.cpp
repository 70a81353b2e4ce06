/*
 * Prefers the stored QString of an rtl::Exception; any other exception's what() is decoded as
 * UTF-8.
 */
#include "platform/rtl/Exceptions.h"

namespace rtl {

QString ErrorMessage(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) {
        return own->Message();
    }
    return QString::fromUtf8(e.what());
}

} // namespace rtl
