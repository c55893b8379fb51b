// What both sides of a run read with: a phase's progress as rows are read,
// returns and shipments by product, size and colour, what the journal still
// holds open, and the points told to a step observer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/query.h"
#include "platform/env/encoding.h"
#include "replenishment/journal/journal.h"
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

// The key of a product, size (letter case ignored) and colour number.
inline void MovementKey(std::string_view product, std::string_view size, std::int64_t colour,
                        std::string& key) {
  key.clear();
  env::AppendUtf8Upper(key, product);
  key += '\x1f';
  env::AppendUtf8Upper(key, size);
  key += '\x1f';
  key += std::to_string(colour);
}

// Returns and shipments per product, size (letter case ignored) and colour
// number, keeping the first row of each key as a scan from the top would.
class MovementIndex {
 public:
  // Ends early, incomplete, once *stop is true.
  void Read(db::Query& query, Ticker* ticker = nullptr, const std::atomic<bool>* stop = nullptr) {
    std::string key, product_text, size_text;
    const std::size_t product = query.FieldIndex("cod_prod"), size = query.FieldIndex("tamanho"),
                      colour = query.FieldIndex("nro_cor"), quant = query.FieldIndex("quant");
    for (; !query.Eof() && !(stop && stop->load(std::memory_order_relaxed)); query.Next()) {
      if (ticker) ticker->Row();
      MovementKey(query.FieldRefAt(product).AsText(product_text),
                  query.FieldRefAt(size).AsText(size_text), query.FieldRefAt(colour).AsInteger(),
                  key);
      // Read for every row, as a scan reads it: a quant that is no number
      // stops the run even on a later row of a key.
      index_.TryAdd(key, query.FieldRefAt(quant).AsFloat());
    }
  }
  // The keys of a later part of the same reading: a key already here keeps
  // its first row.
  void Merge(const MovementIndex& later) {
    later.index_.ForEach([this](std::string_view key, double value) { index_.TryAdd(key, value); });
  }
  double Find(std::string_view product, std::string_view size, std::int64_t colour) const {
    std::string key;
    MovementKey(product, size, colour, key);
    const double* found = index_.Find(key);
    return found == nullptr ? 0.0 : *found;
  }

 private:
  TextKeyedMap<double> index_;
};

// What is still pending of a branch's open proposals: what they handed off
// per key (letter case ignored, as the movements), less what the store
// shipped to the branch from the oldest one's day on, never below 0.
class PendingIndex {
 public:
  void Build(const journal::OpenProposals& open, const MovementIndex& shipped_since) {
    any_open_ = open.oldest_day.has_value();
    std::string key;
    std::vector<const journal::OpenItem*> first_of_key;
    for (const journal::OpenItem& item : open.items) {
      MovementKey(item.product, item.size, item.colour, key);
      auto [it, added] = sent_.try_emplace(key, 0.0);
      it->second += item.sent;
      if (added) first_of_key.push_back(&item);
    }
    for (const journal::OpenItem* item : first_of_key) {
      MovementKey(item->product, item->size, item->colour, key);
      double& left = sent_[key];
      left -= shipped_since.Find(item->product, item->size, item->colour);
      if (left < 0) left = 0;
    }
  }
  // The journal holds an open proposal for the branch.
  bool AnyOpen() const { return any_open_; }
  double Find(std::string_view product, std::string_view size, std::int64_t colour) const {
    std::string key;
    MovementKey(product, size, colour, key);
    const auto it = sent_.find(key);
    return it == sent_.end() ? 0.0 : it->second;
  }

 private:
  bool any_open_ = false;
  std::unordered_map<std::string, double> sent_;
};

inline void Reached(steps::StepObserver* observer, steps::Step step) {
  if (observer) observer->Reached(step);
}

}  // namespace replenishment
