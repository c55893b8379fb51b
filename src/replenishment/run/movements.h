// What both sides of a run read with: a phase's progress as rows are read,
// returns and shipments by product, size and colour, and the points told to
// a step observer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/query.h"
#include "platform/env/encoding.h"
#include "replenishment/run/computation.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment/stock/text_keyed_map.h"

namespace replenishment {

inline void Announce(ProcessProgress* progress, Phase phase) {
  if (progress) progress->Reached(phase, 0);
}

// Tells a phase when it begins and then every so many rows of it.
class Ticker {
 public:
  Ticker(ProcessProgress* progress, Phase phase) : progress_(progress), phase_(phase) {
    Announce(progress_, phase_);
  }
  void Row() {
    if (progress_ && ++rows_ % kEvery == 0) progress_->Reached(phase_, rows_);
  }

 private:
  static constexpr std::size_t kEvery = 500;
  ProcessProgress* progress_;
  Phase phase_;
  std::size_t rows_ = 0;
};

// Returns and shipments per product, size (letter case ignored) and colour
// number, keeping the first row of each key as a scan from the top would.
class MovementIndex {
 public:
  void Read(db::Query& query, Ticker* ticker = nullptr) {
    std::string key;
    const std::size_t product = query.FieldIndex("cod_prod"), size = query.FieldIndex("tamanho"),
                      colour = query.FieldIndex("nro_cor"), quant = query.FieldIndex("quant");
    for (; !query.Eof(); query.Next()) {
      if (ticker) ticker->Row();
      Key(query.FieldAt(product).AsString(), query.FieldAt(size).AsString(),
          query.FieldAt(colour).AsInteger(), key);
      // Read for every row, as a scan reads it: a quant that is no number
      // stops the run even on a later row of a key.
      index_.TryAdd(key, query.FieldAt(quant).AsFloat());
    }
  }
  double Find(std::string_view product, std::string_view size, std::int64_t colour) const {
    std::string key;
    Key(product, size, colour, key);
    const double* found = index_.Find(key);
    return found == nullptr ? 0.0 : *found;
  }

 private:
  static void Key(std::string_view product, std::string_view size, std::int64_t colour,
                  std::string& key) {
    key = env::Utf8Upper(product);
    key += '\x1f';
    key += env::Utf8Upper(size);
    key += '\x1f';
    key += std::to_string(colour);
  }
  TextKeyedMap<double> index_;
};

inline void Reached(steps::StepObserver* observer, steps::Step step) {
  if (observer) observer->Reached(step);
}

}  // namespace replenishment
