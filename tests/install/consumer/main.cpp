// Uses the installed library the way an application does, through the
// front door alone: a model file made, a part added and renamed, saved,
// read back and found by name.
#include <kestrelmodel/KestrelModel.h>

#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) return std::cerr << "usage: consumer <new model file>\n", 2;
  auto model = KvModelFile::create(argv[1]);
  if (!model) return std::cerr << "consumer: " << model.error().message() << "\n", 1;
  KvModelNode part = *model->addObject("Part", "made by the consumer");
  if (!model->rename(part, "Installed part") || !model->save()) return std::cerr << "consumer: no save\n", 1;
  model->close();
  auto reread = KvModelFile::open(argv[1]);
  if (!reread) return std::cerr << "consumer: " << reread.error().message() << "\n", 1;
  for (const KvModelNode& found : reread->findByName("Installed part"))
    std::cout << "consumer: " << found.keyText() << " \"" << found.name() << "\" (" << found.description() << ")\n";
  return 0;
}
