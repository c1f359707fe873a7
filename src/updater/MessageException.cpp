#include "updater/MessageException.h"

#include "updater/core/UpdateMessage.h"

#include <QCoreApplication>
#include <QStringList>

#include <string>
#include <vector>

using namespace Kalder::Tabrix;

MessageException::MessageException(const QString& caption, const QString& text) : mCaption(caption), mText(text) {}

MessageException::MessageException(const QString& caption, const QString& text,
                                   const Kalder::Utilities::KalderException& cause)
    : mCaption(caption), mText(text), mDetail(QString::fromLocal8Bit(UpdateMessage::detailOf(cause)))
{
}

// The core's texts (MessageCatalogue) are translated here, in their own contexts; lupdate finds
// them in the catalogue.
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

QString MessageException::filled(const QString& pattern, const QStringList& values)
{
    // In UTF-8 a '%' or a digit is never part of another character, so the markers are found
    // there as in the QString.
    std::vector<std::string> utf8;
    utf8.reserve(static_cast<std::size_t>(values.size()));
    for (const QString& value : values)
        utf8.push_back(value.toStdString());
    return QString::fromStdString(UpdateMessage::fill(pattern.toStdString(), utf8));
}
