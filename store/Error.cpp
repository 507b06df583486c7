#include "Error.h"

using namespace Qt::StringLiterals;

namespace store {

Error::Error(const QString &text)
    : std::runtime_error(text.toStdString())
    , m_text(text)
{
}

Error Error::cannotOpenFile(const QString &name)
{
    return Error(u"Cannot open file %1"_s.arg(name));
}

Error Error::cannotCreateFile(const QString &name)
{
    return Error(u"Cannot create file %1"_s.arg(name));
}

Error Error::streamWrite()
{
    return Error(u"Stream write error"_s);
}

Error Error::textExceedsCapacity()
{
    return Error(u"Text exceeds memo capacity"_s);
}

Error Error::notAnInteger(const QString &text)
{
    return Error(u"'%1' is not a valid integer value"_s.arg(text));
}

Error Error::listIndexOutOfBounds(qsizetype index)
{
    return Error(u"List index out of bounds (%1)"_s.arg(index));
}

QString errorBoxText(const QString &text)
{
    if (!text.isEmpty() && text.back() > u'.')
        return text + u'.';
    return text;
}

} // namespace store
