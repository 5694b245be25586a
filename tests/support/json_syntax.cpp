#include "support/json_syntax.h"

#include <cctype>

namespace varnolt::test {

namespace {

class JsonSyntax {
  public:
    explicit JsonSyntax(const std::string& s) : s_(s) {}
    bool whole() {
        space();
        if (!value())
            return false;
        space();
        return i_ == s_.size();
    }

  private:
    void space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    bool eat(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool value() {
        space();
        if (i_ >= s_.size())
            return false;
        const char c = s_[i_];
        if (c == '{')
            return sequence('}', true);
        if (c == '[')
            return sequence(']', false);
        if (c == '"')
            return string();
        for (const char* word : {"true", "false", "null"}) {
            if (s_.compare(i_, std::string(word).size(), word) == 0) {
                i_ += std::string(word).size();
                return true;
            }
        }
        return number();
    }
    bool sequence(char close, bool object) {
        ++i_;
        if (eat(close))
            return true;
        do {
            if (object && (!(space(), string()) || !eat(':')))
                return false;
            if (!value())
                return false;
        } while (eat(','));
        return eat(close);
    }
    bool string() {
        if (i_ >= s_.size() || s_[i_] != '"')
            return false;
        for (++i_; i_ < s_.size(); ++i_) {
            const auto c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++i_ >= s_.size())
                    return false;
                if (s_[i_] == 'u') {
                    for (int k = 0; k < 4; ++k) {
                        if (++i_ >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[i_])))
                            return false;
                    }
                } else if (std::string("\"\\/bfnrt").find(s_[i_]) == std::string::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    bool number() {
        const size_t start = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        const size_t digits = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])))
            ++i_;
        if (i_ == digits || (s_[digits] == '0' && i_ - digits > 1))
            return false;
        return i_ > start;
    }

    const std::string& s_;
    size_t i_ = 0;
};

} // namespace

bool json_parses(const std::string& text) {
    return JsonSyntax(text).whole();
}

} // namespace varnolt::test
