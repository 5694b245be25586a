#pragma once

// A minimal JSON writer for the reports: nested objects and arrays, numbers,
// booleans, null and strings, two spaces of indent per level. Bytes that are
// not valid UTF-8 become U+FFFD, so a file name from the disk cannot make
// the output unreadable.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnolt {

class JsonWriter {
  public:
    explicit JsonWriter(std::ostream& os) : os_(os) {}
    // Ends the document with a newline.
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // `key` names the member inside an object; null for an array element or
    // the document itself.
    void begin_object(const char* key = nullptr) { open(key, '{'); }
    void end_object() { close('}'); }
    void begin_array(const char* key = nullptr) { open(key, '['); }
    void end_array() { close(']'); }
    void number(const char* key, uint64_t v);
    void boolean(const char* key, bool v);
    void null(const char* key);
    void string(const char* key, const std::string& v);

  private:
    void open(const char* key, char bracket);
    void close(char bracket);
    void item(const char* key);
    void newline();
    void write_string(const std::string& s);

    std::ostream& os_;
    std::vector<bool> first_; // per open level: nothing written in it yet
};

// `n` bytes as lowercase hexadecimal digits, two per byte.
[[nodiscard]] std::string hex_lower(const uint8_t* bytes, size_t n);

} // namespace varnolt
