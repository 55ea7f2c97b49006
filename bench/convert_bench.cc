// ns per conversion: ReadNumberText + ToDottedAddress, the integer extended
// arithmetic that every executable runs, next to a C library baseline
// (strtoull + inet_ntop) on the same plain decimal inputs.
//
//   BM_Dotfold_Decimal         the tool's conversion on plain unsigned decimal texts
//   BM_Baseline_Decimal        strtoull + inet_ntop on the very same texts
//   BM_Dotfold_Varied          the tool's conversion on a mix of every form it reads
//                              (signs, fractions, exponents, long mantissas, radix forms)
//   BM_ReadNumberText_Decimal  the reader alone
//
// Each iteration converts one text, taking the inputs in turn. The tool's result
// is a new heap text (HeapAlloc over malloc here), released each time; the
// baseline writes into a stack buffer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "convert/address.h"
#include "convert/number.h"

namespace {

const size_t InputCount = 4096;

std::vector<std::string> DecimalInputs() {
  std::mt19937_64 rng(20240101);
  std::vector<std::string> inputs;
  for (size_t i = 0; i < InputCount; ++i) {
    // Mostly full 32-bit values, some shorter ones.
    uint32_t v = static_cast<uint32_t>(rng());
    if (i % 4 == 3) v >>= (rng() % 24);
    if (v == 0) v = 1;
    inputs.push_back(std::to_string(v));
  }
  return inputs;
}

std::vector<std::string> VariedInputs() {
  std::mt19937_64 rng(20240102);
  const char* const HexDigits = "0123456789ABCDEF";
  std::vector<std::string> inputs;
  for (size_t i = 0; i < InputCount; ++i) {
    uint32_t v = static_cast<uint32_t>(rng());
    std::string s;
    switch (i % 8) {
      case 0: s = std::to_string(v); break;
      case 1: s = "-" + std::to_string(v >> 1); break;
      case 2: s = "  +" + std::to_string(v) + ".5"; break;
      case 3: s = std::to_string(v / 1000) + "." + std::to_string(v % 1000) + "E3"; break;
      case 4: s = "0." + std::to_string(v) + "e10"; break;
      case 5: s = std::to_string(v) + "12345678901234567890E-20"; break;  // > 18 digits
      case 6: {
        s = "&H";
        for (int k = 7; k >= 0; --k) s += HexDigits[(v >> (4 * k)) & 15u];
        if (rng() & 1) s += "&&";
        break;
      }
      default: s = "&O" + std::to_string(v % 8) + "7" + "&"; break;
    }
    inputs.push_back(s);
  }
  return inputs;
}

void RunDotfold(benchmark::State& state, const std::vector<std::string>& inputs) {
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = inputs[i];
    Text text = ToDottedAddress(TextView{s.data(), static_cast<uint32_t>(s.size())});
    benchmark::DoNotOptimize(text.bytes);
    benchmark::DoNotOptimize(text.length);
    TextFree(&text);
    if (++i == inputs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Dotfold_Decimal(benchmark::State& state) {
  static const std::vector<std::string> inputs = DecimalInputs();
  RunDotfold(state, inputs);
}

void BM_Dotfold_Varied(benchmark::State& state) {
  static const std::vector<std::string> inputs = VariedInputs();
  RunDotfold(state, inputs);
}

void BM_Baseline_Decimal(benchmark::State& state) {
  static const std::vector<std::string> inputs = DecimalInputs();
  size_t i = 0;
  char buffer[INET_ADDRSTRLEN];
  for (auto _ : state) {
    const std::string& s = inputs[i];
    unsigned long long value = strtoull(s.c_str(), nullptr, 10);
    const char* out = nullptr;
    if (value != 0 && value <= 0xFFFFFFFFull) {
      in_addr address;
      address.s_addr = htonl(static_cast<uint32_t>(value));
      out = inet_ntop(AF_INET, &address, buffer, sizeof buffer);
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    if (++i == inputs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadNumberText_Decimal(benchmark::State& state) {
  static const std::vector<std::string> inputs = DecimalInputs();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = inputs[i];
    Extended x = ReadNumberText(TextView{s.data(), static_cast<uint32_t>(s.size())});
    benchmark::DoNotOptimize(x);
    if (++i == inputs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Dotfold_Decimal);
BENCHMARK(BM_Baseline_Decimal);
BENCHMARK(BM_Dotfold_Varied);
BENCHMARK(BM_ReadNumberText_Decimal);

BENCHMARK_MAIN();
