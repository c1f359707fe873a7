// Where tabrix-fwupdate's results go: readable lines, or one JSON object per line with --json.
// Errors go to stderr as "caption: text" with the detail below, or to stdout as JSON objects.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

class Output {
public:
    explicit Output(bool json) : mJson(json) {}

    bool json() const { return mJson; }
    /// A readable line on stdout (nothing with --json).
    void line(const std::string& text) const;
    /// A JSON object on stdout, compact, its keys in alphabetical order (nothing without --json).
    void object(const nlohmann::json& object) const;
    /// A failure: caption, text and technical detail (any may be empty).
    void error(const std::string& caption, const std::string& text, const std::string& detail) const;

private:
    bool mJson;
};
