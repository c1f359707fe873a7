#include "updater/MessageException.h"

MessageException::MessageException(const QString& caption, const QString& text) : mCaption(caption), mText(text)
{
}

MessageException::MessageException(const QString& caption, const QString& text,
                                   const Kalder::Utilities::KalderException& cause)
    : mCaption(caption), mText(text), mDetail(QStringLiteral("%1 (0x%2)")
                                                  .arg(QString::fromLocal8Bit(cause.what()))
                                                  .arg(static_cast<std::uint32_t>(cause.code()), 0, 16))
{
}
