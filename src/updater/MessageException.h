// A failure meant for the user: caption, text and technical detail, all Qt strings, translated.
// Thrown by the device updater, caught by the controller and the update thread; made from the
// update core's UpdateMessage at this edge.
#pragma once

#include "utilities/KalderException.h"

#include <QString>
#include <QStringList>

namespace Kalder::Tabrix {
struct UpdateMessage;
}

class MessageException {
public:
    MessageException(const QString& caption, const QString& text);
    /// The detail becomes "<message> (0x<code>)", the code in lower-case hexadecimal.
    MessageException(const QString& caption, const QString& text, const Kalder::Utilities::KalderException& cause);
    /// Caption and text translated in the message's context, its values put in; the detail as it is.
    explicit MessageException(const Kalder::Tabrix::UpdateMessage& message);

    const QString& caption() const { return mCaption; }
    const QString& text() const { return mText; }
    const QString& detail() const { return mDetail; }

    /// The update core's %N rule (UpdateMessage::fill) on Qt strings: %1 to %9 replaced in one pass.
    static QString filled(const QString& pattern, const QStringList& values);

private:
    QString mCaption;
    QString mText;
    QString mDetail;
};
