/*
 * Keeps the list of loaded windows as guarded pointers, pruned of destroyed ones before each read,
 * so counts and lookups never see a dead form. Unloading closes a form, through its child-window
 * frame if it has one, and removes it from the list only when the close went through. Shared forms
 * live in a process-wide list keyed by their class, which destroyAll() empties from the back.
 */
#include "forms.h"

#include <QMdiSubWindow>
#include <list>

namespace vm::platform {

FormRegistry& FormRegistry::instance() {
    static FormRegistry registry;
    return registry;
}

// forms_ is mutable so that the const readers can drop entries whose widget was deleted elsewhere.
void FormRegistry::prune() const {
    forms_.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
}

void FormRegistry::load(QWidget* form) {
    if (!form || isLoaded(form)) return;
    forms_.append(form);
}

void FormRegistry::remove(QWidget* form) {
    // The same pass also drops any entries whose widget is already gone.
    forms_.removeIf([form](const QPointer<QWidget>& p) { return p.isNull() || p.data() == form; });
}

bool FormRegistry::isLoaded(const QWidget* form) const {
    prune();
    for (const auto& p : forms_)
        if (p.data() == form) return true;
    return false;
}

int FormRegistry::count() const {
    prune();
    return static_cast<int>(forms_.size());
}

QWidget* FormRegistry::at(int index) const {
    prune();
    return index >= 0 && index < forms_.size() ? forms_.at(index).data() : nullptr;
}

QList<QWidget*> FormRegistry::forms() const {
    prune();
    QList<QWidget*> list;
    list.reserve(forms_.size());
    for (const auto& p : forms_) list.append(p.data());
    return list;
}

// Goes through forms(), so it searches the pruned list in load order and returns the earliest
// match.
QWidget* FormRegistry::findByName(const QString& name) const {
    for (QWidget* form : forms())
        if (formName(form) == name) return form;
    return nullptr;
}

QString formName(const QWidget* form) {
    return form ? form->objectName() : QString();
}

bool formNamed(const QWidget* form, std::initializer_list<const char*> names) {
    if (!form) return false;
    const QString n = form->objectName();
    for (const char* candidate : names)
        if (n == QLatin1String(candidate)) return true;
    return false;
}

bool unloadForm(QWidget* form) {
    if (!form) return true;
    // Closing may delete the form. The guard then skips remove(), and the next prune drops the
    // dead entry.
    QPointer<QWidget> guard(form);
    auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    const bool closed = frame ? frame->close() : form->close();
    if (!closed) return false;
    if (guard) FormRegistry::instance().remove(guard.data());
    return true;
}

namespace {
// A list, so a slot stays put while another shared form is being made.
// Never destroyed: forms left at exit without destroyAll() must not be
// deleted after the application object (nor report to a list being torn down).
std::list<std::pair<std::type_index, std::unique_ptr<QWidget>>>& sharedSlots() {
    static auto* entries = new std::list<std::pair<std::type_index, std::unique_ptr<QWidget>>>;
    return *entries;
}
}  // namespace

std::unique_ptr<QWidget>& SharedForms::slotFor(std::type_index key) {
    auto& entries = sharedSlots();
    for (auto& entry : entries)
        if (entry.first == key) return entry.second;
    // A new class gets an empty slot before its form is built, so a form that makes another shared
    // form in its constructor sits before it in the list.
    entries.emplace_back(key, nullptr);
    return entries.back().second;
}

void SharedForms::forgetWhenDestroyed(std::type_index key, QWidget* form) {
    QObject::connect(form, &QObject::destroyed, [key] {
        for (auto& entry : sharedSlots())
            if (entry.first == key) (void)entry.second.release();
    });
}

void SharedForms::destroyAll() {
    auto& entries = sharedSlots();
    while (!entries.empty()) {
        // The slot leaves the list before the form is deleted at the end of this pass. The
        // destroyed handler then finds no entry to release, and the deletion cannot touch the
        // list.
        std::unique_ptr<QWidget> last = std::move(entries.back().second);
        entries.pop_back();
        if (last) FormRegistry::instance().remove(last.get());
    }
}

}  // namespace vm::platform
