// A failure meant for the user: caption, text and technical detail, all Qt strings.
// Thrown by the device updater, caught by the controller and the update thread.
#pragma once

#include "utilities/KalderException.h"

#include <QString>

class MessageException {
public:
    MessageException(const QString& caption, const QString& text);
    /// The detail becomes "<message> (0x<code>)", the code in lower-case hexadecimal.
    MessageException(const QString& caption, const QString& text, const Kalder::Utilities::KalderException& cause);

    const QString& caption() const { return mCaption; }
    const QString& text() const { return mText; }
    const QString& detail() const { return mDetail; }

private:
    QString mCaption;
    QString mText;
    QString mDetail;
};
