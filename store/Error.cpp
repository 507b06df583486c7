// SPDX-License-Identifier: GPL-3.0-or-later
#include "Error.h"

#include <QStringList>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace store {

namespace {

const auto NoPermission = u"Нет прав доступа к файлу или к его папке."_s;
const auto NotOwner = u"Система не разрешает заменить файл: в общей папке он принадлежит другому пользователю."_s;
const auto NoSpace = u"На диске не осталось места."_s;
const auto NoQuota = u"Превышена дисковая квота."_s;
const auto ReadOnlyDisk = u"Диск доступен только для чтения."_s;
const auto NotLocked = u"Папку файла не удалось заблокировать от одновременной записи."_s;

} // namespace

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

Error &&Error::because(int errorNumber) &&
{
    switch (errorNumber) {
    case EACCES:
        m_cause = NoPermission;
        break;
    case EPERM:
        m_cause = NotOwner;
        break;
    case ENOSPC:
        m_cause = NoSpace;
        break;
    case EDQUOT:
        m_cause = NoQuota;
        break;
    case EROFS:
        m_cause = ReadOnlyDisk;
        break;
    default:
        break;
    }
    return std::move(*this);
}

Error &&Error::becauseNotLocked() &&
{
    m_cause = NotLocked;
    return std::move(*this);
}

QString Error::message() const
{
    return m_cause.isEmpty() ? m_text : m_text + u'\n' + m_cause;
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

Error Error::compositionColumns(const QString &file, qint64 line)
{
    return Error(u"%1, строка %2: столбцы не те, что нужны таблице состава"_s.arg(file).arg(line));
}

Error Error::compositionCells(const QString &file, qint64 line, qsizetype found, qsizetype expected)
{
    return Error(u"%1, строка %2: ячеек %3, а столбцов %4"_s.arg(file).arg(line).arg(found).arg(expected));
}

Error Error::compositionValue(const QString &file, qint64 line, const QString &column, const QString &text)
{
    return Error(u"%1, строка %2, столбец %3: «%4» сюда не подходит"_s.arg(file).arg(line).arg(column, text));
}

Error Error::compositionDuplicate(const QString &file, qint64 line, const QString &food)
{
    return Error(u"%1, строка %2: продукт «%3» в таблице уже есть"_s.arg(file).arg(line).arg(food));
}

Error Error::normsColumns(const QString &file, qint64 line)
{
    return Error(u"%1, строка %2: столбцы не те, что нужны таблице норм"_s.arg(file).arg(line));
}

Error Error::normsDuplicate(const QString &file, qint64 line, const QString &nutrient, const QString &group)
{
    return Error(
        u"%1, строка %2: норма %3 для группы «%4» в таблице уже есть"_s.arg(file).arg(line).arg(nutrient, group));
}

Error Error::normsMissing(const QString &file, const QString &nutrient, const QString &group)
{
    return Error(u"%1: нет нормы %2 для группы «%3»"_s.arg(file, nutrient, group));
}

Error Error::rationDamaged(const QString &file)
{
    return Error(u"Рацион в файле %1 повреждён и не прочитан"_s.arg(file));
}

Error Error::storeChangedMeanwhile()
{
    return Error(u"Справочник менялся в файле, пока его сохраняли: файл записывала другая программа, не дожидаясь "
                 u"очереди. Ничего не записано"_s,
        true);
}

Error Error::backupNotAStore(const QString &name, const QString &why)
{
    return Error(u"Резервная копия %1 — не справочник из целых записей (%2). Ничего не изменено"_s.arg(name, why));
}

Error Error::storeChangedSinceQuestion(const QString &name)
{
    return Error(
        u"Файл %1 изменился, пока шёл вопрос об отмене. Ничего не изменено: выберите пункт меню ещё раз"_s.arg(name));
}

Error Error::fieldsMissing()
{
    return Error(u"Не заполнеы все необходимые поля!"_s);
}

Error Error::cannotStoreCharacters(const QStringList &names)
{
    if (names.size() == 1)
        return Error(u"Символ %1 нельзя сохранить в базе данных."_s.arg(names.front()));
    return Error(u"Символы %1 нельзя сохранить в базе данных."_s.arg(names.join(u", "_s)));
}

QString errorBoxText(const QString &text)
{
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString first = lineEnd < 0 ? text : text.first(lineEnd);
    const QString rest = lineEnd < 0 ? QString() : text.sliced(lineEnd);
    if (!first.isEmpty() && first.back() > u'.')
        return first + u'.' + rest;
    return text;
}

} // namespace store
