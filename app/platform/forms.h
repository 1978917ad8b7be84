#pragma once
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <memory>
#include <typeindex>

namespace vm::platform {

// The windows that are loaded, in the order they were loaded. A form adds
// itself when it loads and leaves when it unloads (or is destroyed); each
// answers its Name, which is its objectName (the form's class name).
class FormRegistry {
public:
    static FormRegistry& instance();

    void load(QWidget* form);    // appends it; a form already loaded keeps its place
    void remove(QWidget* form);  // forgets it without closing it
    bool isLoaded(const QWidget* form) const;

    int count() const;
    QWidget* at(int index) const;  // nullptr past the end
    QList<QWidget*> forms() const;
    QWidget* findByName(const QString& name) const;  // the first loaded one

private:
    void prune() const;
    mutable QList<QPointer<QWidget>> forms_;
};

QString formName(const QWidget* form);
// Whether the form is one of the named ones (false for no form).
bool formNamed(const QWidget* form, std::initializer_list<const char*> names);

// Unloads a form: closes it (its own close handler may refuse) and, when it
// closed, removes it from the registry. A form shown as a child window of
// the main window is closed through its frame window. Returns true when the
// form is no longer loaded.
bool unloadForm(QWidget* form);

// One instance per form class for the life of the process; its members keep
// their values between showings. destroyAll() ends them, last made first,
// before the application object goes away.
class SharedForms {
public:
    template <class F>
    static F& get() {
        std::unique_ptr<QWidget>& slot = slotFor(std::type_index(typeid(F)));
        if (!slot) {
            auto form = std::make_unique<F>();  // may itself make other shared forms
            forgetWhenDestroyed(std::type_index(typeid(F)), form.get());
            slot = std::move(form);
        }
        return static_cast<F&>(*slot);
    }
    static void destroyAll();

private:
    static std::unique_ptr<QWidget>& slotFor(std::type_index key);
    // A form that another owner deletes (the window a modal show made its
    // parent) leaves its slot empty instead of being deleted twice.
    static void forgetWhenDestroyed(std::type_index key, QWidget* form);
};

}  // namespace vm::platform
