// A bulk import: one part per line of a text file ("name<TAB>description"),
// into a domain of a new model, as one undo step, then saved. Blank lines
// and lines starting with # are skipped.
#include <kestrelmodel/KestrelModel.h>

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bulk_import <parts.tsv> <model.kvdb>\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) return std::cerr << "cannot read " << argv[1] << "\n", 1;
  auto model = KvModelFile::create(argv[2]);
  if (!model) return std::cerr << model.error().message() << "\n", 1;

  KvModelNode imported = *model->addDomain();
  model->beginStep("import");
  int lines = 0, parts = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string name = line.substr(0, tab);
    std::string description = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    auto made = model->addObject(name, description, imported);
    if (!made) {  // one bad line takes the whole import back
      std::cerr << argv[1] << ":" << lines << ": " << made.error().message() << "\n";
      model->abortStep();
      return 1;
    }
    ++parts;
  }
  model->commitStep();
  std::cout << "imported " << parts << " parts into domain " << imported.keyText() << "\n";

  // The import is one step: undo takes all of it away, redo brings it back.
  model->undo();
  std::cout << "after undo: " << model->nodeCount() << " nodes\n";
  model->redo();
  std::cout << "after redo: " << model->nodeCount() << " nodes\n";
  if (auto saved = model->save(); !saved) return std::cerr << saved.error().message() << "\n", 1;
  std::cout << "saved " << model->path().substr(model->path().rfind('/') + 1) << "\n";
  return 0;
}
