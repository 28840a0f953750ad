// Just enough JSON to read the checker's report: objects, arrays, strings
// without escapes beyond \" and \\, numbers (read with strtod, so a double
// printed by Python comes back bit for bit), true, false, null.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A parsed value in which `type` says which field holds the data; the other fields keep their
// defaults. Parsing is recursive descent: `value` skips blanks, picks a branch by the first
// character and calls itself for members and elements. The helpers share one position by
// reference, and each leaves it just past what it read, so the caller carries on from there.
struct Json {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    bool b = false;
    double num = 0;
    std::string str;
    std::vector<Json> arr;
    std::map<std::string, Json> obj;

    // On a value that is not an object `obj` is empty, so this throws for each key there too.
    const Json& operator[](const std::string& k) const {
        auto it = obj.find(k);
        if (it == obj.end())
            throw std::runtime_error("no key " + k);
        return it->second;
    }
    // `at` checks the range, so a wrong index throws, as does indexing a value that is not an
    // array.
    const Json& operator[](std::size_t i) const { return arr.at(i); }
    std::size_t size() const { return type == Array ? arr.size() : obj.size(); }

    static Json parse(const std::string& text) {
        std::size_t pos = 0;
        Json j = value(text, pos);
        return j;
    }

private:
    static void ws(const std::string& s, std::size_t& p) {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\t' || s[p] == '\r'))
            ++p;
    }
    static std::string string(const std::string& s, std::size_t& p) {
        std::string out;
        ++p; // opening quote
        while (p < s.size() && s[p] != '"') {
            // The backslash is dropped and the character after it is taken as it stands, so `a\"b`
            // gives `a"b` and the escaped quote does not end the loop.
            if (s[p] == '\\')
                ++p;
            out += s[p++];
        }
        ++p;
        return out;
    }
    static Json value(const std::string& s, std::size_t& p) {
        ws(s, p);
        Json j;
        if (p >= s.size())
            throw std::runtime_error("unexpected end of JSON");
        const char c = s[p];
        if (c == '{') {
            j.type = Object;
            ++p;
            ws(s, p);
            while (s[p] != '}') {
                ws(s, p);
                std::string k = string(s, p);
                ws(s, p);
                ++p; // colon
                // A key that occurs twice keeps its last value.
                j.obj[k] = value(s, p);
                ws(s, p);
                if (s[p] == ',')
                    ++p;
                ws(s, p);
            }
            ++p;
        } else if (c == '[') {
            j.type = Array;
            ++p;
            ws(s, p);
            while (s[p] != ']') {
                j.arr.push_back(value(s, p));
                ws(s, p);
                if (s[p] == ',')
                    ++p;
                ws(s, p);
            }
            ++p;
        } else if (c == '"') {
            j.type = String;
            j.str = string(s, p);
        } else if (s.compare(p, 4, "true") == 0) {
            // `compare` cuts its range at the end of the text, so a short tail such as `tr` is
            // merely unequal.
            j.type = Bool;
            j.b = true;
            p += 4;
        } else if (s.compare(p, 5, "false") == 0) {
            j.type = Bool;
            p += 5;
        } else if (s.compare(p, 4, "null") == 0) {
            // Nothing to set: `type` is Null from the start.
            p += 4;
        } else {
            j.type = Number;
            char* end = nullptr;
            j.num = std::strtod(s.c_str() + p, &end);
            // `strtod` leaves `end` at the start when it found no number, which is how an unknown
            // word ends up here.
            if (end == s.c_str() + p)
                throw std::runtime_error("bad JSON at " + std::to_string(p));
            p = static_cast<std::size_t>(end - s.c_str());
        }
        return j;
    }
};
