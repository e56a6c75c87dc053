// The main of a fuzzer built without libFuzzer: it replays inputs through
// LLVMFuzzerTestOneInput, so that every build runs every corpus.
//
//   xtorgb_fuzzer FILE_OR_FOLDER...
//
// A folder's files are replayed in name order. A property that fails stops
// the program (abort), naming the input; no input at all is a failure too,
// so that a missing corpus cannot pass unnoticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool AddInputs(const fs::path& path, std::vector<fs::path>& inputs) {
  std::error_code failure;
  if (fs::is_directory(path, failure)) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(path, failure)) {
      if (entry.is_regular_file(failure)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
    return !failure;
  }
  if (fs::is_regular_file(path, failure)) {
    inputs.push_back(path);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!AddInputs(argv[i], inputs)) {
      std::cerr << argv[0] << ": " << argv[i] << ": no such file or folder\n";
      return 2;
    }
  }
  if (inputs.empty()) {
    std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...   (replays the inputs)\n";
    return 2;
  }
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) {
      std::cerr << input.string() << ": cannot be read\n";
      return 2;
    }
    // Named first, so that the input is known if it stops the program.
    std::cerr << "replaying " << input.string() << '\n';
    // An input of its exact size, so that the sanitizers see a read past it.
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
  }
  std::cerr << "replayed " << inputs.size() << " inputs\n";
  return 0;
}
