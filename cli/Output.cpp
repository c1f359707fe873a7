#include "Output.h"

#include <QJsonDocument>

#include <cstdio>

void Output::line(const QString& text) const
{
    if (!mJson)
        std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void Output::object(const QJsonObject& object) const
{
    if (mJson)
        std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

void Output::error(const QString& caption, const QString& text, const QString& detail) const
{
    if (mJson) {
        object({{"event", "error"}, {"caption", caption}, {"text", text}, {"detail", detail}});
        return;
    }
    QString message = caption;
    if (!text.isEmpty())
        message += (message.isEmpty() ? "" : ": ") + text;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (!detail.isEmpty())
        std::fprintf(stderr, "  %s\n", qPrintable(detail));
}
