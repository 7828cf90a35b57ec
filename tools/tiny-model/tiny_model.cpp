// kestrova-tiny-model: writes a tiny qwen2 GGUF model with random weights and the real
// Qwen2 tokenizer (copied from a vocab-only GGUF file). Its answers are noise, but under a
// grammar it runs every step a real model runs: load, chat template, tokenise, decode, sample.
//
//   kestrova-tiny-model OUT.gguf [--vocab VOCAB.gguf] [--seed N]
#include <ggml.h>
#include <gguf.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes a complete but untrained model file in three steps: copy the tokenizer metadata, set the
// qwen2 settings, then fill and register the tensors. These constants feed both the metadata and
// the tensor shapes, which must agree for a loader to accept the file. Builder makes each tensor
// in the ggml context and registers it with the gguf context, so both must live until the file is
// written. kEmbd has to be divisible by kHeads, which gives 16 values per head here.
constexpr int64_t kEmbd = 64;
constexpr int64_t kLayers = 2;
constexpr int64_t kHeads = 4;
constexpr int64_t kHeadsKv = 2;
constexpr int64_t kFeedForward = 128;
constexpr int64_t kContext = 32768;

// ChatML, the format of the Qwen2 instruct models.
constexpr const char* kChatTemplate =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + "
    "message['content'] + '<|im_end|>' + '\\n'}}{% endfor %}{% if add_generation_prompt %}"
    "{{ '<|im_start|>assistant\\n' }}{% endif %}";

int usage() {
    std::fprintf(stderr, "usage: kestrova-tiny-model OUT.gguf [--vocab VOCAB.gguf] [--seed N]\n");
    return 2;
}

struct Builder {
    ggml_context* ctx;
    gguf_context* out;
    std::mt19937 rng;

    // An ne1 of 0 asks for a one-dimensional tensor. Random values come from the shared generator
    // in call order, so adding or moving a random tensor changes the ones after it for the same
    // seed; tensors of ones draw nothing. Any type but F16 is written as 32-bit floats.
    ggml_tensor* add(const std::string& name, ggml_type type, int64_t ne0, int64_t ne1, float scale,
                     bool ones = false) {
        ggml_tensor* t =
            ne1 > 0 ? ggml_new_tensor_2d(ctx, type, ne0, ne1) : ggml_new_tensor_1d(ctx, type, ne0);
        // The name must be set before gguf_add_tensor(), which takes it from the tensor.
        ggml_set_name(t, name.c_str());
        std::normal_distribution<float> normal(0.0f, scale);
        const int64_t n = ggml_nelements(t);
        for (int64_t i = 0; i < n; ++i) {
            const float v = ones ? 1.0f : normal(rng);
            if (type == GGML_TYPE_F16) {
                static_cast<ggml_fp16_t*>(t->data)[i] = ggml_fp32_to_fp16(v);
            } else {
                static_cast<float*>(t->data)[i] = v;
            }
        }
        gguf_add_tensor(out, t);
        return t;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string out_path;
    std::string vocab_path = KESTROVA_QWEN2_VOCAB;
    unsigned seed = 42;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without its value fails this test and ends in usage(), as does a second output
        // path.
        if (arg == "--vocab" && i + 1 < argc) {
            vocab_path = argv[++i];
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (!arg.empty() && arg[0] != '-' && out_path.empty()) {
            out_path = arg;
        } else {
            return usage();
        }
    }
    if (out_path.empty()) return usage();

    // Only the metadata is needed, so no tensor data is loaded.
    gguf_init_params vocab_params{/*no_alloc=*/true, /*ctx=*/nullptr};
    gguf_context* vocab = gguf_init_from_file(vocab_path.c_str(), vocab_params);
    if (vocab == nullptr) {
        std::fprintf(stderr, "kestrova-tiny-model: cannot read vocabulary %s\n",
                     vocab_path.c_str());
        return 1;
    }
    const int64_t tokens_key = gguf_find_key(vocab, "tokenizer.ggml.tokens");
    if (tokens_key < 0) {
        std::fprintf(stderr, "kestrova-tiny-model: %s has no tokenizer\n", vocab_path.c_str());
        gguf_free(vocab);
        return 1;
    }
    // Becomes the row count of the embedding table, so that each token id has a row.
    const auto n_vocab = static_cast<int64_t>(gguf_get_arr_n(vocab, tokens_key));

    gguf_context* out = gguf_init_empty();
    // Copies all keys, which lets the source be freed at once. It has to come before the settings
    // below, since those replace keys of the same name, such as the architecture.
    gguf_set_kv(out, vocab);  // tokenizer, special tokens, pre-tokenizer
    gguf_free(vocab);

    gguf_set_val_str(out, "general.architecture", "qwen2");
    gguf_set_val_str(out, "general.name", "kestrova-tiny-qwen2");
    gguf_set_val_u32(out, "general.file_type", 1);  // mostly F16
    gguf_set_val_u32(out, "qwen2.context_length", kContext);
    gguf_set_val_u32(out, "qwen2.embedding_length", kEmbd);
    gguf_set_val_u32(out, "qwen2.block_count", kLayers);
    gguf_set_val_u32(out, "qwen2.feed_forward_length", kFeedForward);
    gguf_set_val_u32(out, "qwen2.attention.head_count", kHeads);
    gguf_set_val_u32(out, "qwen2.attention.head_count_kv", kHeadsKv);
    gguf_set_val_f32(out, "qwen2.attention.layer_norm_rms_epsilon", 1e-6f);
    gguf_set_val_f32(out, "qwen2.rope.freq_base", 1000000.0f);
    if (gguf_find_key(out, "tokenizer.chat_template") < 0) {
        gguf_set_val_str(out, "tokenizer.chat_template", kChatTemplate);
    }

    // 64 / 4 * 2 = 32, the width of the key and value projections shared among the heads.
    const int64_t kv_dim = kEmbd / kHeads * kHeadsKv;
    // An upper bound in bytes: 2 for each F16 embedding value and 4 for each float. A layer is
    // counted as 41472 floats and uses 37120. The 26 tensors fit in the 64 headers, and the extra
    // megabyte covers the final norm and alignment.
    const size_t weights = static_cast<size_t>(n_vocab * kEmbd) * 2 +
                           static_cast<size_t>(kLayers) *
                               (4 * kEmbd * kEmbd + 3 * kEmbd * kFeedForward + 8 * kEmbd) * 4;
    ggml_init_params params{weights + 64 * ggml_tensor_overhead() + (1 << 20), nullptr, false};
    ggml_context* ctx = ggml_init(params);
    Builder b{ctx, out, std::mt19937(seed)};

    b.add("token_embd.weight", GGML_TYPE_F16, kEmbd, n_vocab, 0.02f);
    b.add("output_norm.weight", GGML_TYPE_F32, kEmbd, 0, 0.0f, true);
    for (int64_t i = 0; i < kLayers; ++i) {
        const std::string p = "blk." + std::to_string(i) + ".";
        b.add(p + "attn_norm.weight", GGML_TYPE_F32, kEmbd, 0, 0.0f, true);
        b.add(p + "attn_q.weight", GGML_TYPE_F32, kEmbd, kEmbd, 0.02f);
        b.add(p + "attn_q.bias", GGML_TYPE_F32, kEmbd, 0, 0.02f);
        // The first dimension is the input width and the second the output width, so this maps 64
        // to 32.
        b.add(p + "attn_k.weight", GGML_TYPE_F32, kEmbd, kv_dim, 0.02f);
        b.add(p + "attn_k.bias", GGML_TYPE_F32, kv_dim, 0, 0.02f);
        b.add(p + "attn_v.weight", GGML_TYPE_F32, kEmbd, kv_dim, 0.02f);
        b.add(p + "attn_v.bias", GGML_TYPE_F32, kv_dim, 0, 0.02f);
        b.add(p + "attn_output.weight", GGML_TYPE_F32, kEmbd, kEmbd, 0.02f);
        b.add(p + "ffn_norm.weight", GGML_TYPE_F32, kEmbd, 0, 0.0f, true);
        b.add(p + "ffn_gate.weight", GGML_TYPE_F32, kEmbd, kFeedForward, 0.02f);
        b.add(p + "ffn_up.weight", GGML_TYPE_F32, kEmbd, kFeedForward, 0.02f);
        b.add(p + "ffn_down.weight", GGML_TYPE_F32, kFeedForward, kEmbd, 0.02f);
    }

    // Written beside the target and renamed, so a reader never sees half a model.
    const std::string tmp = out_path + ".tmp";
    // The tensor data is read from the ggml context during this call, so both contexts are freed
    // only afterwards.
    const bool ok = gguf_write_to_file(out, tmp.c_str(), /*only_meta=*/false);
    gguf_free(out);
    ggml_free(ctx);
    // The rename is tried only after a complete write. If either fails, the temporary file is
    // removed.
    if (!ok || std::rename(tmp.c_str(), out_path.c_str()) != 0) {
        std::remove(tmp.c_str());
        std::fprintf(stderr, "kestrova-tiny-model: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
