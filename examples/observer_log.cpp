// An observer that logs every change of a model, undo and redo included.
#include <kestrelmodel/KestrelModel.h>

#include <iostream>
#include <string>

namespace {

// The key is printed for each change, while the name and the old text follow only where the node
// and the change have them.
void log(const KvModelChange& change) {
  const KvModelNode& node = change.node();
  std::cout << (change.byUndoOrRedo() ? "  (undo/redo) " : "  ") << KvModelChange::kindName(change.kind()) << " "
            << node.keyText();
  // Only a model object is asked for its name; a domain shows up by its key alone.
  if (node.isModelObject()) std::cout << " \"" << node.name() << "\"";
  // An empty old text is left out, so a change from empty text looks the same as one that carries
  // none.
  if (!change.oldText().empty()) std::cout << " (was \"" << change.oldText() << "\")";
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "observed.kvdb";
  auto model = KvModelFile::create(path);
  if (!model) return std::cerr << model.error().message() << "\n", 1;
  // Registered before the first change, so that the two additions below are logged as well.
  model->observe(log);

  std::cout << "add\n";
  KvModelNode shelf = *model->addDomain();
  KvModelNode box = *model->addObject("box", "", shelf);
  std::cout << "change\n";
  model->rename(box, "crate");
  model->describe(box, "pine, 40 cm");
  model->makeTransient(box);
  std::cout << "undo twice, redo once\n";
  model->undo();
  model->undo();
  model->redo();
  std::cout << "remove and undo\n";
  model->remove(shelf);
  // The handle shelf stays in use after the removal and this undo: the rename below goes through
  // it.
  model->undo();

  // Refusals come back as values; nothing is printed unless asked.
  KvModelStatus refused = model->rename(shelf, "a domain has no name");
  std::cout << "refused: " << refused.error().code() << "\n";
  std::cout << "history:";
  for (const std::string& label : model->undoHistory()) std::cout << " [" << label << "]";
  std::cout << "\n";
  return 0;
}
