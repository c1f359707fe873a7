#include "updater/MessageException.h"

#include "updater/core/UpdateMessage.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The update core's texts, for lupdate: they reach the window through MessageException(UpdateMessage)
// and are translated there, in these contexts.
[[maybe_unused]] constexpr const char* kCoreTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "No Tabrix connected"),
    QT_TRANSLATE_NOOP("QObject", "Connect an Tabrix instrument."),
    QT_TRANSLATE_NOOP("QObject", "This Tabrix is already in use"),
    QT_TRANSLATE_NOOP("QObject", "Please quit all Vela applications first."),
    QT_TRANSLATE_NOOP("QObject", "Tabrix disconnected"),
    QT_TRANSLATE_NOOP("QObject", "Please disconnect and reconnect the Tabrix and try it again."),
    QT_TRANSLATE_NOOP("QObject", "Can't get Firmware version"),
    QT_TRANSLATE_NOOP("QObject", "Tabrix not supported"),
    QT_TRANSLATE_NOOP("QObject", "The updater does not support this Tabrix. It has an unsupported Serial "
                                 "Number.\n\nSerialnumber: %1\nBootloader Version: %2\nFirmware Version: "
                                 "%3\nPrint Version: %4"),
    QT_TRANSLATE_NOOP("TabrixFWUpdater", "No update required"),
    QT_TRANSLATE_NOOP("TabrixFWUpdater", "This Tabrix is already up to date."),
    QT_TRANSLATE_NOOP("TabrixFWUpdater", "No valid firmware (%1)"),
};

// %1 to %9 replaced in one pass, as QString::arg with several arguments does.
QString filled(const QString& pattern, const QStringList& values)
{
    QString result;
    result.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9') {
            const qsizetype index = pattern[i + 1].unicode() - u'1';
            if (index < values.size()) {
                result += values[index];
                ++i;
                continue;
            }
        }
        result += pattern[i];
    }
    return result;
}

} // namespace

MessageException::MessageException(const QString& caption, const QString& text) : mCaption(caption), mText(text) {}

MessageException::MessageException(const QString& caption, const QString& text,
                                   const Kalder::Utilities::KalderException& cause)
    : mCaption(caption), mText(text), mDetail(QString::fromLocal8Bit(UpdateMessage::detailOf(cause)))
{
}

MessageException::MessageException(const UpdateMessage& message)
{
    if (*message.caption != '\0')
        mCaption = QCoreApplication::translate(message.context, message.caption);
    QStringList values;
    for (const std::string& value : message.values)
        values << QString::fromLocal8Bit(value);
    mText = filled(QCoreApplication::translate(message.context, message.text), values);
    if (!message.detail.empty())
        mDetail = QString::fromLocal8Bit(message.detail);
}
