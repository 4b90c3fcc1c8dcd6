// 1,000 parts in two nested domains, renames undone and redone, an observer,
// save, reopen, find by name: the front door alone.
#include <kestrelmodel/KestrelModel.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "parts.kvdb";
  auto model = KvModelFile::create(path);
  if (!model) return std::cerr << model.error().message() << "\n", 1;
  int renames = 0;
  // The comparison adds 0 or 1, so changes of other kinds, such as the additions, leave the count
  // alone.
  model->observe([&](const KvModelChange& c) { renames += c.kind() == KvModelChange::Kind::Renamed; });
  KvModelNode frame = *model->addDomain();
  KvModelNode fixings = *model->addDomain(frame);
  model->beginStep("add 1000 parts");
  // Odd numbers go into frame and even ones into the nested fixings, 500 each; part 7 is therefore
  // in frame.
  for (int i = 0; i < 1000; ++i) model->addObject("part " + std::to_string(i), "steel", i % 2 ? frame : fixings);
  model->commitStep();
  KvModelNode part = model->findByName("part 7").front();
  model->rename(part, "bracket");
  model->rename(part, "bracket A");
  // Each rename is a step of its own: the first undo gives "bracket" back, the second "part 7",
  // and the redo applies the first rename again, so "bracket" is the name that is saved and
  // searched for below.
  model->undo();
  model->undo();
  model->redo();
  std::cout << part.keyText() << " is \"" << part.name() << "\"; " << renames << " renames heard\n";
  if (auto saved = model->save(); !saved) return std::cerr << saved.error().message() << "\n", 1;
  model->close();
  auto reopened = KvModelFile::open(path);
  if (!reopened) return std::cerr << reopened.error().message() << "\n", 1;
  std::cout << reopened->nodeCount() << " nodes; \"bracket\" is " << reopened->findByName("bracket").front().keyText()
            << "\n";
}
