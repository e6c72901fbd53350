#pragma once
// Class references: a value that names a class at run time, knows its parent class and can
// answer "is this that class or a descendant of it". Lists that hold at most one object per
// class, and managers that hold the class they instantiate (so that the application can install
// a subclass), work with these.
//
// A class hierarchy takes part by putting VREL_ROOT_CLASS(Name) in its root class and
// VREL_CLASS(Name, Parent) in every descendant:
//
//     class TShape { VREL_ROOT_CLASS(TShape) public: virtual ~TShape(); };
//     class TBox : public TShape { VREL_CLASS(TBox, TShape) };
//
//     TBox::staticClass().inheritsFrom(TShape::staticClass())   // true
//     shape->classType().name                                    // "TBox"
//     isInstanceOf(*shape, TBox::staticClass())
//
// A descendant that leaves out VREL_CLASS reports its nearest ancestor's class. Both macros
// leave the class body in the private section, as a class body begins.
//
// ClassOf<Base, Args...> adds a factory: a class reference together with a way to construct
// an object of that class as a Base from Args. Managers keep a ClassOf and call create().

#include <memory>
#include <type_traits>
#include <utility>

struct ClassRef {
    const char* name;
    const ClassRef* parent;   // nullptr for a root class

    // True for this class itself and for every descendant of other.
    bool inheritsFrom(const ClassRef& other) const
    {
        for (const ClassRef* c = this; c; c = c->parent)
            if (c == &other)
                return true;
        return false;
    }
};

// Inside the root class of a hierarchy.
#define VREL_ROOT_CLASS(Name)                                                  \
public:                                                                        \
    static const ClassRef& staticClass()                                       \
    {                                                                          \
        static const ClassRef ref{#Name, nullptr};                             \
        return ref;                                                            \
    }                                                                          \
    virtual const ClassRef& classType() const { return Name::staticClass(); } \
    const char* className() const { return classType().name; }                 \
                                                                               \
private:

// Inside each descendant class.
#define VREL_CLASS(Name, Parent)                                                       \
public:                                                                                \
    static const ClassRef& staticClass()                                               \
    {                                                                                  \
        static const ClassRef ref{#Name, &Parent::staticClass()};                      \
        return ref;                                                                    \
    }                                                                                  \
    const ClassRef& classType() const override { return Name::staticClass(); }        \
                                                                                       \
private:

// True when the object is an instance of the class or of a descendant of it.
template <class T>
bool isInstanceOf(const T& object, const ClassRef& type)
{
    return object.classType().inheritsFrom(type);
}

// A class reference that can also construct its class.
template <class Base, class... Args>
class ClassOf {
public:
    using Factory = std::unique_ptr<Base> (*)(Args...);

    ClassOf() = default;

    // The class Derived, constructed with Derived(Args...).
    template <class Derived>
    static ClassOf of()
    {
        static_assert(std::is_base_of_v<Base, Derived>);
        return ClassOf(&Derived::staticClass(),
                       [](Args... args) -> std::unique_ptr<Base> { return std::make_unique<Derived>(std::forward<Args>(args)...); });
    }

    // A class with a factory of its own (a subclass whose construction needs more than Args).
    ClassOf(const ClassRef* type, Factory factory) : m_type(type), m_factory(factory) {}

    bool isNull() const { return m_type == nullptr; }
    const ClassRef* type() const { return m_type; }
    const char* name() const { return m_type ? m_type->name : ""; }
    bool inheritsFrom(const ClassRef& other) const { return m_type && m_type->inheritsFrom(other); }

    // A new object of the class; nullptr for a null reference.
    std::unique_ptr<Base> create(Args... args) const
    {
        return m_factory ? m_factory(std::forward<Args>(args)...) : nullptr;
    }

    friend bool operator==(const ClassOf& a, const ClassOf& b) { return a.m_type == b.m_type; }

private:
    const ClassRef* m_type = nullptr;
    Factory m_factory = nullptr;
};
