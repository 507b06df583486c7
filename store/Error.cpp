#include "Error.h"

using namespace Qt::StringLiterals;

namespace store {

Error::Error(const QString &text, bool recordChanged)
    : std::runtime_error(text.toStdString())
    , m_text(text)
    , m_recordChanged(recordChanged)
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

Error Error::irregularStore(qint32 record, const QString &expected, const std::optional<QString> &found)
{
    if (!found)
        return Error(u"Запись %1: ожидалась строка «%2», найден конец файла"_s.arg(record).arg(expected));
    return Error(u"Запись %1: ожидалась строка «%2», найдено «%3»"_s.arg(record).arg(expected, *found));
}

Error Error::recordChanged(qint32 record)
{
    return Error(u"Запись %1 изменилась в файле, пока её правили: файл записала другая программа или другая "
                 u"копия справочника. Ничего не записано"_s.arg(record),
        true);
}

Error Error::noBackup(const QString &name)
{
    return Error(u"Предыдущей версии %1 нет: отменять нечего"_s.arg(name));
}

QString errorBoxText(const QString &text)
{
    if (!text.isEmpty() && text.back() > u'.')
        return text + u'.';
    return text;
}

} // namespace store
