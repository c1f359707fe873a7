// Where tabrix-fwupdate's results go: readable lines, or one JSON object per line with --json.
// Errors go to stderr as "caption: text" with the detail below, or to stdout as JSON objects.
#pragma once

#include <QJsonObject>
#include <QString>

class Output {
public:
    explicit Output(bool json) : mJson(json) {}

    bool json() const { return mJson; }
    /// A readable line on stdout (nothing with --json).
    void line(const QString& text) const;
    /// A JSON object on stdout (nothing without --json).
    void object(const QJsonObject& object) const;
    /// A failure: caption, text and technical detail (any may be empty).
    void error(const QString& caption, const QString& text, const QString& detail) const;

private:
    bool mJson;
};
