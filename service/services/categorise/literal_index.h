#pragma once
// Many literal words looked for in one pass over a text (an Aho-Corasick automaton over
// bytes): for each word, whether it occurs at all and whether it occurs as a whole word. Built
// once, then safe to share between threads.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova::categorise {

class LiteralIndex {
  public:
    static constexpr uint8_t kAnywhere = 1;
    static constexpr uint8_t kWholeWord = 2;

    // The id of a word (the same id for the same word); call before build().
    int add(std::string_view word);
    void build();
    size_t size() const { return lengths_.size(); }

    struct Hits {
        std::vector<uint8_t> flags;  // per word id
        std::vector<int> found;      // ids with any flag, in first-seen order
        void clear();
    };
    // Marks every word that occurs in `text`; `hits` is reused between calls.
    void scan(std::string_view text, Hits& hits) const;

  private:
    int state_count() const { return static_cast<int>(outputs_.size()); }

    std::unordered_map<std::string, int> ids_;
    std::vector<std::string> words_;
    std::vector<int> lengths_;
    std::array<uint16_t, 256> symbol_{};  // byte -> compact alphabet (0: a byte no word has)
    int symbols_ = 1;
    std::vector<int32_t> next_;  // state * symbols_ + symbol -> state
    std::vector<std::vector<int>> outputs_;
};

}  // namespace kestrova::categorise
