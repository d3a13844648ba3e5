// places.cpp: folding, fitting and ranking named positions (see places.h).
#include "services/places/places.h"

#include <algorithm>
#include <type_traits>

#include "platform/charset/cp437.h"
#include "platform/charset/transliterate.h"

namespace places {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

struct Ranked {
  Fit fit;
  const Place* place;
};

// Best first: fit, then population, then name.
void sort_ranked(std::vector<Ranked>& r) {
  std::stable_sort(r.begin(), r.end(), [](const Ranked& a, const Ranked& b) {
    if (a.fit != b.fit) return a.fit > b.fit;
    if (a.place->population != b.place->population)
      return a.place->population > b.place->population;
    return a.place->name < b.place->name;
  });
}

std::vector<Place> places_of(const std::vector<Ranked>& r) {
  std::vector<Place> out;
  out.reserve(r.size());
  for (const Ranked& x : r) out.push_back(*x.place);
  return out;
}

}  // namespace

std::string fold(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t u = 0;
    const size_t len = charset::utf8_decode(utf8, pos, &u);
    if (len == 0) {
      out += utf8[pos++];
      continue;
    }
    if (u < 0x80) {
      const char c = static_cast<char>(u);
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (const char plain = charset::base_letter(u)) {
      out += plain >= 'A' && plain <= 'Z' ? static_cast<char>(plain - 'A' + 'a') : plain;
    } else {
      out.append(utf8.substr(pos, len));
    }
    pos += len;
  }
  return out;
}

Query parse_query(std::string_view text) {
  Query q;
  const size_t comma = text.rfind(',');
  if (comma != std::string_view::npos) {
    q.where = fold(trim(text.substr(comma + 1)));
    text = text.substr(0, comma);
  }
  q.name = fold(trim(text));
  return q;
}

Fit fit(std::string_view name, std::string_view query) {
  if (query.empty()) return Fit::kNone;
  if (name == query) return Fit::kExact;
  if (starts_with(name, query)) return Fit::kPrefix;
  for (size_t at = name.find(' '); at != std::string_view::npos; at = name.find(' ', at + 1))
    if (starts_with(name.substr(at + 1), query)) return Fit::kWord;
  return Fit::kNone;
}

bool lies_in(const Place& p, std::string_view where) {
  return where.empty() || starts_with(fold(p.region), where) ||
         starts_with(fold(p.country), where);
}

void PlaceList::add(Place p) {
  folded_.push_back(fold(p.name));
  places_.push_back(std::move(p));
}

std::vector<const Place*> PlaceList::exact(std::string_view name) const {
  if (by_name_.size() != places_.size()) {
    by_name_.resize(places_.size());
    for (uint32_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
    std::stable_sort(by_name_.begin(), by_name_.end(),
                     [this](uint32_t a, uint32_t b) { return folded_[a] < folded_[b]; });
  }
  const auto [lo, hi] = std::equal_range(
      by_name_.begin(), by_name_.end(), name,
      [this](const auto& a, const auto& b) {
        if constexpr (std::is_same_v<std::decay_t<decltype(a)>, uint32_t>)
          return std::string_view(folded_[a]) < b;
        else
          return a < std::string_view(folded_[b]);
      });
  std::vector<const Place*> out;
  for (auto it = lo; it != hi; ++it) out.push_back(&places_[*it]);
  std::stable_sort(out.begin(), out.end(), [](const Place* a, const Place* b) {
    return a->population > b->population;
  });
  return out;
}

std::vector<Place> PlaceList::find(const Query& q) const {
  std::vector<Ranked> r;
  for (size_t i = 0; i < places_.size(); ++i) {
    const Fit f = fit(folded_[i], q.name);
    if (f != Fit::kNone && lies_in(places_[i], q.where)) r.push_back({f, &places_[i]});
  }
  sort_ranked(r);
  return places_of(r);
}

}  // namespace places
