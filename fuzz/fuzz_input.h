#pragma once
// Carves a fuzz input into parts. Reading past the end yields zeros and empty strings, so every input is usable and
// the same input always decodes the same way (libFuzzer's FuzzedDataProvider is not available to the gcc build).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : m_data(reinterpret_cast<const char*>(data)), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    std::size_t remaining() const { return m_size - m_pos; }

    uint8_t byte() { return empty() ? 0 : uint8_t(m_data[m_pos++]); }
    unsigned upTo(unsigned limit) { return limit == 0 ? 0 : byte() % (limit + 1); }
    bool flag() { return byte() & 1; }

    std::string bytes(std::size_t n) {
        n = n < remaining() ? n : remaining();
        std::string out(m_data + m_pos, n);
        m_pos += n;
        return out;
    }
    std::string rest() { return bytes(remaining()); }

private:
    const char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// A broken invariant: libFuzzer records the input as a crash, the replay program fails.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
