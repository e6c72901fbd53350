/*
 * Checks the class records that the class macros attach to a small hierarchy: ancestry, names and
 * parent links first, then a holder that stores one such record and builds objects from it. A
 * class that uses no macro answers with the record of its nearest base.
 */
#include <gtest/gtest.h>

#include "platform/ClassRef.h"

#include <string>

namespace {

class Shape {
    VREL_ROOT_CLASS(Shape)
public:
    explicit Shape(int size = 0) : size(size) {}
    virtual ~Shape() = default;
    int size;
};
class Box : public Shape {
    VREL_CLASS(Box, Shape)
public:
    using Shape::Shape;
};
class Cube : public Box {
    VREL_CLASS(Cube, Box)
public:
    // The factor of ten shows which constructor ran: create(3) gives size 3 through Box but 30
    // through Cube.
    explicit Cube(int size) : Box(size * 10) {}
};
// Declares no class of its own: it reports Box.
class PlainBox : public Box {};

class Circle : public Shape {
    VREL_CLASS(Circle, Shape)
};

} // namespace

TEST(ClassRef, AncestryAndNames)
{
    struct Case {
        const ClassRef& type;
        const ClassRef& other;
        bool inherits;
    };
    // A class counts as inheriting from itself. The false rows ask a base about its derived class,
    // and one branch about its sibling.
    const Case cases[] = {
        {Shape::staticClass(), Shape::staticClass(), true},
        {Box::staticClass(), Shape::staticClass(), true},
        {Cube::staticClass(), Shape::staticClass(), true},
        {Cube::staticClass(), Box::staticClass(), true},
        {Shape::staticClass(), Box::staticClass(), false},
        {Box::staticClass(), Cube::staticClass(), false},
        {Circle::staticClass(), Box::staticClass(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type.inheritsFrom(c.other), c.inherits) << c.type.name << " / " << c.other.name;

    Cube cube(1);
    const Shape& asShape = cube;
    EXPECT_STREQ(asShape.className(), "Cube");
    EXPECT_TRUE(isInstanceOf(asShape, Box::staticClass()));
    EXPECT_FALSE(isInstanceOf(asShape, Circle::staticClass()));
    PlainBox plain;
    EXPECT_STREQ(plain.className(), "Box");
    EXPECT_EQ(Box::staticClass().parent, &Shape::staticClass());
    EXPECT_EQ(Shape::staticClass().parent, nullptr);
}

TEST(ClassRef, ManagerHeldClassCreatesTheInstalledSubclass)
{
    ClassOf<Shape, int> held;
    EXPECT_TRUE(held.isNull());
    // An empty holder answers create with null instead of throwing.
    EXPECT_EQ(held.create(1), nullptr);

    held = ClassOf<Shape, int>::of<Box>();
    auto box = held.create(3);
    EXPECT_STREQ(box->className(), "Box");
    EXPECT_EQ(box->size, 3);

    // The application installs its subclass in place of the default one.
    held = ClassOf<Shape, int>::of<Cube>();
    EXPECT_TRUE(held.inheritsFrom(Box::staticClass()));
    EXPECT_EQ(std::string(held.name()), "Cube");
    auto cube = held.create(3);
    EXPECT_STREQ(cube->className(), "Cube");
    EXPECT_EQ(cube->size, 30);
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // argument.
    EXPECT_TRUE((held == ClassOf<Shape, int>::of<Cube>()));
}
