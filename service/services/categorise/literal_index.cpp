/*
 * Words collected by add are compiled by build into one flat transition table, and scan then takes
 * a single table step per text byte, however many words there are. The ids from add index the
 * lengths, the outputs and the caller's flags alike. A word added after build has an id but no
 * transitions, so scans miss it until build runs again.
 */
#include "services/categorise/literal_index.h"

#include <deque>

#include "services/categorise/vocabulary.h"

namespace kestrova::categorise {

int LiteralIndex::add(std::string_view word) {
    auto [it, fresh] = ids_.emplace(std::string(word), static_cast<int>(words_.size()));
    if (fresh) {
        words_.emplace_back(word);
        lengths_.push_back(static_cast<int>(word.size()));
    }
    return it->second;
}

void LiteralIndex::build() {
    symbol_.fill(0);
    // Symbol 0 stays reserved for bytes that occur in no word; in the finished table it leads from
    // every state back to the root.
    symbols_ = 1;
    for (const auto& w : words_)
        for (unsigned char b : w)
            if (!symbol_[b]) symbol_[b] = static_cast<uint16_t>(symbols_++);

    // The trie, with -1 for a missing edge.
    next_.assign(symbols_, -1);
    outputs_.assign(1, {});
    for (size_t id = 0; id < words_.size(); ++id) {
        // An empty word keeps its id but gets no state, so scan never reports it.
        if (words_[id].empty()) continue;
        int state = 0;
        for (unsigned char b : words_[id]) {
            int32_t& edge = next_[state * symbols_ + symbol_[b]];
            if (edge < 0) {
                edge = state_count();
                outputs_.emplace_back();
                next_.resize(next_.size() + symbols_, -1);
            }
            // The edge is looked up again because the resize above may have moved the table and
            // left the reference dangling.
            state = next_[state * symbols_ + symbol_[b]];
        }
        outputs_[state].push_back(static_cast<int>(id));
    }

    // Failure links breadth first, turning the trie into a complete automaton.
    std::vector<int> fail(state_count(), 0);
    std::deque<int> queue;
    for (int s = 0; s < symbols_; ++s) {
        int32_t& edge = next_[s];
        if (edge < 0) {
            edge = 0;
        } else {
            fail[edge] = 0;
            queue.push_back(edge);
        }
    }
    while (!queue.empty()) {
        const int state = queue.front();
        queue.pop_front();
        // The failure state is nearer the root, so breadth-first order has already completed its
        // row and outputs. With "she" and "he" added, the state ending "she" takes over "he" here.
        const auto& inherited = outputs_[fail[state]];
        outputs_[state].insert(outputs_[state].end(), inherited.begin(), inherited.end());
        for (int s = 0; s < symbols_; ++s) {
            int32_t& edge = next_[state * symbols_ + s];
            const int32_t via_fail = next_[fail[state] * symbols_ + s];
            if (edge < 0) {
                edge = via_fail;
            } else {
                fail[edge] = via_fail;
                queue.push_back(edge);
            }
        }
    }
}

void LiteralIndex::Hits::clear() {
    for (int id : found)
        flags[id] = 0;
    found.clear();
}

void LiteralIndex::scan(std::string_view text, Hits& hits) const {
    if (hits.flags.size() != lengths_.size()) {
        hits.flags.assign(lengths_.size(), 0);
        hits.found.clear();
    } else {
        hits.clear();
    }
    if (next_.empty()) return;
    int state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        state = next_[state * symbols_ + symbol_[static_cast<unsigned char>(text[i])]];
        for (int id : outputs_[state]) {
            uint8_t& f = hits.flags[id];
            if (!f) hits.found.push_back(id);
            f |= kAnywhere;
            // The bounds are tested at each occurrence until one passes: in "cart art", the word
            // "art" gets kAnywhere from the first and kWholeWord from the second.
            if (!(f & kWholeWord) && at_word_bounds(text, i + 1 - lengths_[id], i + 1))
                f |= kWholeWord;
        }
    }
}

}  // namespace kestrova::categorise
