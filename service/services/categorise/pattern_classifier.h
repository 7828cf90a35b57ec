#pragma once
// A small word-statistics classifier over the user's stored corrections, kept in
// ~/.kestrova/local_ai_model.json and retrained after every correction.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::categorise {

struct PatternPrediction {
    std::string category;
    std::string subcategory;
    double confidence = 0;
};

class PatternClassifier {
  public:
    explicit PatternClassifier(std::filesystem::path model_file);

    // Retrains from the corrections in the learning store at `db_path` and saves the file; with
    // no stored corrections the previous model stays.
    void train_from_db(const std::filesystem::path& db_path);
    std::optional<PatternPrediction> predict(const std::string& description) const;
    void save_model() const;
    // Reads the file; a failure is logged and leaves the classifier untrained.
    void load_model();
    bool is_trained() const;
    const std::filesystem::path& model_file() const { return model_file_; }

    // Lower case, without dates and long numbers: runs of two or more of a-z and "&".
    static std::vector<std::string> tokens(const std::string& description);

  private:
    std::filesystem::path model_file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, double>> word_probs_;
    std::map<std::string, double> priors_;
    std::set<std::string> vocabulary_;
    bool trained_ = false;
};

}  // namespace kestrova::categorise
