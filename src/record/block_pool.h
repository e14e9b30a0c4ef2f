// The kilobyte blocks that records' name maps build their elements in, kept per thread
// from one request to the next. A request makes and drops dozens of records, each with a
// few blocks; given back to the heap all at once they overflow its per-thread cache and
// cost a consolidation of free chunks per request, where taking them from here costs a
// pop. Each thread keeps at most kKept blocks (a quarter of a megabyte); the rest go back
// to the heap, and a thread's blocks go back when the thread ends.
//
// A block may be given back on another thread than the one that took it (it then joins
// that thread's blocks): each thread touches only its own list.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace velmar {

class BlockPool {
 public:
  static constexpr std::size_t kBlockBytes = 1024;
  static constexpr std::size_t kKept = 256;

  // A block of kBlockBytes, aligned as operator new[] aligns.
  static unsigned char* Take() {
    std::vector<unsigned char*>& blocks = Free().blocks;
    if (blocks.empty()) return new unsigned char[kBlockBytes];
    unsigned char* block = blocks.back();
    blocks.pop_back();
    return block;
  }

  // Gives back a block Take answered; null is ignored.
  static void Give(unsigned char* block) {
    if (block == nullptr) return;
    std::vector<unsigned char*>& blocks = Free().blocks;
    if (blocks.size() >= kKept) {
      delete[] block;
      return;
    }
    blocks.push_back(block);
  }

  // Deleter for a unique_ptr that holds a block.
  struct Giver {
    void operator()(unsigned char* block) const { Give(block); }
  };

 private:
  struct List {
    std::vector<unsigned char*> blocks;
    List() { blocks.reserve(kKept); }
    ~List() {
      for (unsigned char* block : blocks) delete[] block;
    }
  };
  static List& Free() {
    thread_local List list;
    return list;
  }
};

}  // namespace velmar
