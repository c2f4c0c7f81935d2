// The loader's console as the wire carries it, for the tests that boot an
// image and compare what it printed.
#pragma once

#include <string>

// The text with CR after every LF, as the console sends it.
inline std::string wire(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') {
            out += '\r';
        }
    }
    return out;
}

// The banner's two lines, the second naming `version`.
inline std::string banner(const std::string& version) {
    return wire("\n\nKalvex kernel loader for AR7XXX/AR9XXX\nLoader version " + version + "\n");
}
