#include "utilities/MessageException.h"

MessageException::MessageException(const QString& caption, const QString& text) : mCaption(caption), mText(text)
{
}

MessageException::MessageException(const QString& caption, const QString& text,
                                   const Kalder::Utilities::KalderException& cause)
    : mCaption(caption), mText(text),
      // One arg() call for both: chained calls would substitute the code into a "%1" or "%2"
      // that the message itself holds.
      mDetail(
          QStringLiteral("%1 (0x%2)")
              .arg(QString::fromLocal8Bit(cause.what()), QString::number(static_cast<std::uint32_t>(cause.code()), 16)))
{
}
