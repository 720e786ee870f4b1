/*
 * Drives the child lists of display containers through their script members and the core
 * functions, and checks child order, errors, events and parent links. Many tests attach listeners
 * that write to a shared log or change the tree while a move is still running, then compare the
 * log and run tree_is_sound() on the result. The log takes target names from a map that named()
 * fills, so an object made with plain sprite() has to be entered by hand or it is logged with an
 * empty name. The remaining tests cover the focus, event objects that must not be created, and a
 * tree too deep for recursion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "player_fixture.h"
#include "runtime/flash/container_natives.h"
#include "runtime/flash/display_list.h"
#include "runtime/object/error_kind.h"
#include "runtime/object/heap.h"

namespace orv::flash::testing {
namespace {

using builtins::testing::call;
using builtins::testing::gives_text;
using builtins::testing::int_value;
using builtins::testing::str;
using builtins::testing::throws_error;
using object::ErrorKind;

// Every child's parent is its list's owner, every entry carries its child's own node, no object
// is in two lists, and every parent reaches a root without a cycle.
::testing::AssertionResult tree_is_sound(const std::vector<AsObject*>& roots) {
  // Only children go in here, not the roots they are reached from. A failed insert means that an
  // object was reached twice, which also ends the walk if the child lists form a loop.
  std::set<const AsObject*> listed;
  // The walk keeps its own stack, so the depth of a tree does not use up the call stack.
  std::vector<AsObject*> pending(roots.begin(), roots.end());
  while (!pending.empty()) {
    AsObject* o = pending.back();
    pending.pop_back();
    const DisplayNode& n = display_node_of(o);
    for (const ChildEntry& e : n.children) {
      AsObject* c = e.object();
      // An entry holds a node pointer beside its object, and the two must belong together or a
      // walk over the entries would read another object's state.
      if (e.node() != &display_node_of(c)) return ::testing::AssertionFailure() << "entry with another node";
      if (display_node_of(c).parent != o) return ::testing::AssertionFailure() << "child with another parent";
      if (!listed.insert(c).second) return ::testing::AssertionFailure() << "child listed twice";
      pending.push_back(c);
    }
  }
  for (const AsObject* o : listed) {
    std::size_t steps = 0;
    for (const AsObject* a = o; a != nullptr; a = display_node_of(a).parent) {
      // Below parentless roots a chain cannot have more objects than were listed plus the roots,
      // so a longer one must be going round. With one root and two nested children the limit is 3
      // steps.
      if (++steps > listed.size() + roots.size()) return ::testing::AssertionFailure() << "parent cycle";
    }
  }
  for (AsObject* r : roots) {
    const AsObject* parent = display_node_of(r).parent;
    // A root may itself hang in a tree, as the moving child can in the re-entrancy test; it then
    // has to stand exactly once in its parent's list.
    if (parent == nullptr) continue;
    const flash::ChildList& siblings = display_node_of(parent).children;
    if (std::count(siblings.begin(), siblings.end(), r) != 1) {
      return ::testing::AssertionFailure() << "parent without exactly one entry";
    }
  }
  return ::testing::AssertionSuccess();
}

class DisplayListTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    log_.clear();
  }

  // Makes a listener that logs type@target>label, where the label tells who heard the event and
  // the target where it was sent. For example, removed@child>from is the child's event heard by
  // its old parent.
  Value record(std::size_t id, std::string label, std::function<NativeResult(Value)> then = nullptr) {
    return listener(id, [this, label, then](Value event) {
      const EventData* e = event_data_of(event);
      // The line is written before the follow-up action runs, so events caused by that action come
      // later in the log.
      log_.push_back(object::to_utf8(e->type) + "@" + names_[object::as_object(e->target)] + ">" + label);
      return then ? then(event) : NativeResult{0, abi::kUndefined};
    });
  }

  // The name is stored twice: in the map for the log, and on the node for getChildByName.
  AsObject* named(const std::string& name) {
    AsObject* o = sprite();
    names_[o] = name;
    display_node_of(o).name = object::string_value(object::intern_str(name));
    return o;
  }

  static std::vector<AsObject*> children(const AsObject* o) {
    // Copies the objects out of the entries, so the result can be compared with a plain list and
    // does not follow later changes.
    const ChildList& list = display_node_of(o).children;
    return {list.begin(), list.end()};
  }

  std::map<const AsObject*, std::string> names_;
  std::vector<std::string> log_;
};

TEST_F(DisplayListTest, ContainerErrors) {
  AsObject* top = sprite();
  AsObject* mid = sprite();
  AsObject* low = sprite();
  // With low as its single child, mid accepts index 0 for reading and 0 or 1 for adding, and the
  // index rows below step just outside these limits.
  ASSERT_TRUE(add_child_checked(top, mid, 0));
  ASSERT_TRUE(add_child_checked(mid, low, 0));
  AsObject* empty = sprite();
  AsObject* leaf = shape();
  const Value point = builtins::testing::construct("flash.geom::Point").value;
  const std::string_view k1009 = "Error #1009: Cannot access a property or method of a null object reference.";
  const std::string_view k2006 = "Error #2006: The supplied index is out of bounds.";
  const std::string_view k2025 = "Error #2025: The supplied DisplayObject must be a child of the caller.";
  struct Row {
    Value receiver;
    const char* member;
    std::vector<Value> args;
    ErrorKind kind;
    std::string_view message;
  };
  // Some rows fix which check comes first: setChildIndex with both a stranger and index 7 reports
  // the stranger. The rows share one tree and none may change it, so their order does not matter.
  const std::vector<Row> rows = {
      {value(mid), "addChild", {value(mid)}, ErrorKind::kArgument,
       "Error #2024: An object cannot be added as a child of itself."},
      {value(low), "addChild", {value(top)}, ErrorKind::kArgument,
       "Error #2150: An object cannot be added as a child to one of it's children (or children's children, etc.)."},
      {value(mid), "addChild", {abi::kNull}, ErrorKind::kType, "Error #2007: Parameter child must be non-null."},
      {value(mid), "addChild", {point}, ErrorKind::kType,
       "Error #1034: Type Coercion failed: cannot convert value to flash.display.DisplayObject."},
      {value(mid), "addChildAt", {value(empty), int_value(2)}, ErrorKind::kRange, k2006},
      {value(mid), "addChildAt", {value(empty), int_value(-1)}, ErrorKind::kRange, k2006},
      {value(mid), "removeChild", {value(empty)}, ErrorKind::kArgument, k2025},
      {value(mid), "removeChildAt", {int_value(1)}, ErrorKind::kRange, k2006},
      {value(mid), "getChildAt", {int_value(-1)}, ErrorKind::kRange, k2006},
      {value(mid), "getChildAt", {int_value(1)}, ErrorKind::kRange, k2006},
      {value(mid), "getChildIndex", {value(top)}, ErrorKind::kArgument, k2025},
      {value(mid), "setChildIndex", {value(empty), int_value(7)}, ErrorKind::kArgument, k2025},
      {value(mid), "setChildIndex", {value(low), int_value(1)}, ErrorKind::kRange, k2006},
      {value(empty), "removeChildren", {int_value(1)}, ErrorKind::kRange, k2006},
      {value(mid), "removeChildren", {int_value(1), int_value(0)}, ErrorKind::kRange, k2006},
      {value(mid), "swapChildren", {}, ErrorKind::kType, "Error #2007: Parameter child1 must be non-null."},
      {value(mid), "swapChildren", {value(low)}, ErrorKind::kType, "Error #2007: Parameter child2 must be non-null."},
      {value(mid), "swapChildren", {value(low), value(empty)}, ErrorKind::kArgument, k2025},
      {value(mid), "swapChildrenAt", {int_value(0), int_value(1)}, ErrorKind::kRange, k2006},
      {value(mid), "contains", {abi::kNull}, ErrorKind::kType, "Error #2007: Parameter child must be non-null."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    EXPECT_TRUE(throws_error(call(row.receiver, row.member, row.args), row.kind, row.message));
  }
  // Receivers that are not containers, through the native itself.
  const Value arg = value(empty);
  // The native is called directly because an int or a Point has no addChild member to look up. A
  // value that is no object gives the null reference error, while an object of the wrong class
  // gives the coercion error.
  EXPECT_TRUE(throws_error(container_add_child(abi::box_int(1), &arg, 1), ErrorKind::kType, k1009));
  for (const Value receiver : {point, value(leaf)}) {
    EXPECT_TRUE(throws_error(container_add_child(receiver, &arg, 1), ErrorKind::kType,
                             "Error #1034: Type Coercion failed: not a DisplayObjectContainer."));
  }
  // After all the failed calls the list is as it was, so a call has to finish its checks before it
  // touches the tree.
  EXPECT_EQ(children(mid), (std::vector<AsObject*>{low}));
  EXPECT_TRUE(tree_is_sound({top}));
}

TEST_F(DisplayListTest, ContainerMembers) {
  AsObject* p = sprite();
  AsObject* x1 = named("x");
  AsObject* x2 = named("x");
  AsObject* n = sprite();
  // The name is the text null, because getChildByName turns a null argument into that text and
  // must then find this child.
  display_node_of(n).name = object::string_value(object::intern_str("null"));
  AsObject* unnamed = sprite();
  for (AsObject* c : {unnamed, x1, x2, n}) ASSERT_FALSE(call(value(p), "addChild", {value(c)}).threw);
  // Two children are called x, and the one lower in the list wins.
  EXPECT_EQ(call(value(p), "getChildByName", {str("x")}).value, value(x1));
  EXPECT_EQ(call(value(p), "getChildByName", {abi::kNull}).value, value(n));
  // A missing index counts as 0.
  EXPECT_EQ(call(value(p), "getChildAt", {}).value, value(unnamed));
  EXPECT_TRUE(gives_text(builtins::testing::get(value(p), "numChildren"), "4"));

  // addChild of a present child moves it on top; addChildAt at the count does too.
  ASSERT_FALSE(call(value(p), "addChild", {value(unnamed)}).threw);
  EXPECT_EQ(children(p), (std::vector<AsObject*>{x1, x2, n, unnamed}));
  // Index 4 equals the count while x1 is still in the list, so it is accepted although only three
  // other children remain once x1 is taken out.
  ASSERT_FALSE(call(value(p), "addChildAt", {value(x1), int_value(4)}).threw);
  EXPECT_EQ(children(p), (std::vector<AsObject*>{x2, n, unnamed, x1}));
  ASSERT_FALSE(call(value(p), "setChildIndex", {value(x1), int_value(0)}).threw);
  ASSERT_FALSE(call(value(p), "swapChildren", {value(n), value(n)}).threw);
  // Before this the order is x1, x2, n, unnamed, since swapping n with itself changes nothing.
  // Exchanging places 1 and 3 gives x1, unnamed, n, x2.
  ASSERT_FALSE(call(value(p), "swapChildrenAt", {int_value(1), int_value(3)}).threw);
  EXPECT_EQ(children(p), (std::vector<AsObject*>{x1, unnamed, n, x2}));
  EXPECT_TRUE(tree_is_sound({p}));
  EXPECT_TRUE(gives_text(call(value(p), "getChildIndex", {value(x2)}), "3"));
  EXPECT_TRUE(gives_text(call(value(p), "contains", {value(p)}), "true"));
  EXPECT_TRUE(gives_text(call(value(p), "contains", {value(sprite())}), "false"));
  // Unlike addChild, the count read from an object that is no container gives 0 and does not
  // throw.
  EXPECT_TRUE(gives_text(container_get_num_children(value(shape()), nullptr, 0), "0"));

  // An end past the last child means up to the last one, so indices 2 and 3 go; the errors test
  // shows that an end below the beginning throws.
  ASSERT_FALSE(call(value(p), "removeChildren", {int_value(2), int_value(99)}).threw);
  EXPECT_EQ(children(p), (std::vector<AsObject*>{x1, unnamed}));
  EXPECT_TRUE(tree_is_sound({p}));
  // Removal has to clear the child's link too, not just the entry in the list.
  EXPECT_EQ(display_node_of(n).parent, nullptr);
  ASSERT_FALSE(call(value(p), "removeChildren").threw);
  EXPECT_TRUE(children(p).empty());
  EXPECT_FALSE(call(value(p), "removeChildren").threw);  // empty and begin 0: nothing
}

TEST_F(DisplayListTest, MoveBetweenOnStageContainers) {
  AsObject* from = named("from");
  AsObject* to = named("to");
  AsObject* child = named("child");
  AsObject* grandchild = named("grandchild");
  ASSERT_TRUE(add_child_checked(stage(), from, 0));
  ASSERT_TRUE(add_child_checked(stage(), to, 1));
  ASSERT_TRUE(add_child_checked(from, child, 0));
  ASSERT_TRUE(add_child_checked(child, grandchild, 0));
  // Both levels listen for all four types, to show that the grandchild gets the two stage events
  // but neither added nor removed, which are sent to the moved child alone.
  for (const char* type : {"added", "removed", "addedToStage", "removedFromStage"}) {
    ASSERT_TRUE(add_event_listener(child, atom(type), record(0, "child"), false, 0));
    ASSERT_TRUE(add_event_listener(grandchild, atom(type), record(1, "grandchild"), false, 0));
  }
  // These two listeners show that added and removed bubble to the container concerned.
  ASSERT_TRUE(add_event_listener(from, atom("removed"), record(2, "from"), false, 0));
  ASSERT_TRUE(add_event_listener(to, atom("added"), record(3, "to"), false, 0));
  ASSERT_FALSE(call(value(to), "addChild", {value(child)}).threw);
  // The whole removal is reported before the addition, even though the child ends on the same
  // stage. Within each half the container event comes first and the stage event then goes from the
  // child down to the grandchild.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "removed@child>child", "removed@child>from", "removedFromStage@child>child",
                      "removedFromStage@grandchild>grandchild", "added@child>child", "added@child>to",
                      "addedToStage@child>child", "addedToStage@grandchild>grandchild"}));
  EXPECT_TRUE(tree_is_sound({stage()}));
}

// The removed event is sent while the child is still linked, so an exception from its listener
// stops the move before anything has changed, and the caller of addChild receives it.
TEST_F(DisplayListTest, ThrowingRemovedListenerKeepsTheOldParent) {
  AsObject* from = sprite();
  AsObject* to = sprite();
  AsObject* child = sprite();
  ASSERT_TRUE(add_child_checked(from, child, 0));
  ASSERT_TRUE(add_event_listener(child, atom("removed"), listener(0, [](Value) {
                                   object::throw_error(ErrorKind::kError, "no");
                                   return object::native_threw();
                                 }),
                                 false, 0));
  EXPECT_TRUE(throws_error(call(value(to), "addChild", {value(child)}), ErrorKind::kError, "no"));
  EXPECT_EQ(display_node_of(child).parent, from);
  EXPECT_TRUE(tree_is_sound({from, to}));
}

TEST_F(DisplayListTest, ReentrantListenersLeaveASoundTree) {
  struct Case {
    const char* name;
    const char* type;  // the listener's type, on the moving child
    int action;        // 0: move the child to `other`, 1: remove it from its parent, 2: make it hold `to`
  };
  const std::vector<Case> cases = {
      {"removed moves it elsewhere", "removed", 0},
      {"removed detaches it", "removed", 1},
      {"removed makes it an ancestor of the new parent", "removed", 2},
      {"added moves it elsewhere", "added", 0},
      {"added detaches it", "added", 1},
      {"removedFromStage moves it elsewhere", "removedFromStage", 0},
      {"addedToStage detaches it", "addedToStage", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsObject* from = sprite();
    AsObject* to = sprite();
    AsObject* other = sprite();
    AsObject* child = sprite();
    for (AsObject* o : {from, to, other}) ASSERT_TRUE(add_child_checked(stage(), o, 0));
    ASSERT_TRUE(add_child_checked(from, child, 0));
    // A listener for removed that moves the child causes another removed event; without this guard
    // it would call itself without end.
    bool once = false;
    // The function refers to variables of this round of the loop, which is why it is taken off the
    // child again before the round ends.
    const Value fn = listener(0, [&](Value) {
      if (once) return NativeResult{0, abi::kUndefined};
      once = true;
      switch (c.action) {
        case 0:
          return call(value(other), "addChild", {value(child)});
        case 1:
          // The child may have no parent at this moment, and then there is nothing to detach it
          // from.
          if (display_node_of(child).parent == nullptr) return NativeResult{0, abi::kUndefined};
          return call(value(display_node_of(child).parent), "removeChild", {value(child)});
        default:
          // This puts the new parent below the moving child, so the outer addChild would close a
          // loop if it trusted the check it made before sending the event.
          return call(value(child), "addChild", {value(to)});
      }
    });
    ASSERT_TRUE(add_event_listener(child, atom(c.type), fn, false, 0));
    // The outer call may succeed or throw, depending on the case. The test asks only for a sound
    // tree, and a pending exception is taken so that it does not reach the next case.
    const NativeResult r = call(value(to), "addChild", {value(child)});
    if (r.threw) object::take_exception();
    EXPECT_TRUE(tree_is_sound({stage()}));
    // The child is also checked as a root of its own, because it may have ended outside the
    // stage's tree.
    EXPECT_TRUE(tree_is_sound({child}));
    remove_event_listener(child, atom(c.type), fn, false);
  }
}

TEST_F(DisplayListTest, RemovedListenerThatMovesTheChildSendsEachEventOnce) {
  struct Case {
    const char* moved_to;
    std::vector<std::string> log;
  };
  // Both logs hold a late removed@child>from. It belongs to the outer event, which goes on to the
  // old parent after the listener's inner move is complete, so the path of an event is settled
  // before its listeners run.
  const std::vector<Case> cases = {
      // The listener's own addChild does the whole move; the outer one only keeps it there.
      {"to",
       {"removed@child>child", "removed@child>child", "removed@child>from", "removedFromStage@child>child",
        "added@child>child", "added@child>to", "addedToStage@child>child", "removed@child>from"}},
      // Taken from `other` again with its events, then added to `to`.
      {"other",
       {"removed@child>child", "removed@child>child", "removed@child>from", "removedFromStage@child>child",
        "added@child>child", "added@child>other", "addedToStage@child>child", "removed@child>from",
        "removed@child>child", "removed@child>other", "removedFromStage@child>child", "added@child>child",
        "added@child>to", "addedToStage@child>child"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moved_to);
    log_.clear();
    std::map<std::string, AsObject*> parents;
    for (const char* n : {"from", "to", "other"}) {
      // Each case gets new containers under the same names, so the expected logs can be written
      // with names alone.
      parents[n] = named(n);
      ASSERT_TRUE(add_child_checked(stage(), parents[n], 0));
    }
    AsObject* child = named("child");
    ASSERT_TRUE(add_child_checked(parents["from"], child, 0));
    bool moved = false;
    ASSERT_TRUE(add_event_listener(child, atom("removed"), record(0, "child", [&](Value) {
                                     if (moved) return NativeResult{0, abi::kUndefined};
                                     // Set before the nested call, because that call sends removed
                                     // to this same listener.
                                     moved = true;
                                     return call(value(parents[c.moved_to]), "addChild", {value(child)});
                                   }),
                                   false, 0));
    for (const char* type : {"added", "addedToStage", "removedFromStage"}) {
      ASSERT_TRUE(add_event_listener(child, atom(type), record(1, "child"), false, 0));
    }
    // Ids 0 and 1 belong to the child's listeners, so those of the containers count up from 2.
    std::size_t id = 2;
    for (const auto& [n, o] : parents) {
      for (const char* type : {"added", "removed"}) ASSERT_TRUE(add_event_listener(o, atom(type), record(id++, n), false, 0));
    }
    ASSERT_FALSE(call(value(parents["to"]), "addChild", {value(child)}).threw);
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(display_node_of(child).parent, parents["to"]);
    EXPECT_TRUE(tree_is_sound({stage()}));
    // Taking the containers off the stage keeps this case's objects out of the tree that the next
    // case checks.
    for (const auto& [n, o] : parents) ASSERT_TRUE(remove_child_core(stage(), o));
  }
}

TEST_F(DisplayListTest, RemovedListenerThatAlwaysMovesTheChildStillEnds) {
  AsObject* to = sprite();
  AsObject* from = sprite();
  const std::vector<AsObject*> elsewhere = {sprite(), sprite()};
  ASSERT_TRUE(add_child_checked(from, sprite(), 0));
  AsObject* child = sprite();
  ASSERT_TRUE(add_child_checked(from, child, 1));
  bool inside = false;
  int moves = 0;
  ASSERT_TRUE(add_event_listener(child, atom("removed"), listener(0, [&](Value) {
                                   // The guard covers only the event caused by the nested
                                   // addChild. It is lifted afterwards, so each new attempt of the
                                   // outer call is disturbed again.
                                   if (inside) return NativeResult{0, abi::kUndefined};
                                   inside = true;
                                   // Alternating between two containers makes every disturbance a
                                   // real change of parent.
                                   const NativeResult r = call(value(elsewhere[moves++ % 2]), "addChild", {value(child)});
                                   inside = false;
                                   return r;
                                 }),
                                 false, 0));
  ASSERT_FALSE(call(value(to), "addChild", {value(child)}).threw);
  EXPECT_EQ(display_node_of(child).parent, to);
  // The number of attempts is not part of the contract, only that it is small. A loop that retried
  // until nobody interfered would never end here.
  EXPECT_LT(moves, 20);
  EXPECT_TRUE(tree_is_sound({to, from, elsewhere[0], elsewhere[1]}));
}

TEST_F(DisplayListTest, RemoveChildrenSkipsChildrenAlreadyTaken) {
  AsObject* p = named("p");
  AsObject* first = named("first");
  AsObject* second = named("second");
  AsObject* third = named("third");
  // Index 3 is beyond the count for each of the three children. The core function accepts that,
  // whereas the script member addChildAt throws a range error.
  for (AsObject* c : {first, second, third}) ASSERT_TRUE(add_child_checked(p, c, 3));
  // While the first child is being removed, its listener takes out the third, which removeChildren
  // still has ahead of it.
  ASSERT_TRUE(add_event_listener(first, atom("removed"), record(0, "first", [&](Value) {
                                   return call(value(p), "removeChild", {value(third)});
                                 }),
                                 false, 0));
  ASSERT_TRUE(add_event_listener(third, atom("removed"), record(1, "third"), false, 0));
  ASSERT_FALSE(call(value(p), "removeChildren").threw);
  EXPECT_TRUE(children(p).empty());
  // The third child is reported once, by the listener's own call, and must be passed over later.
  // The second has no listener and so leaves no line.
  EXPECT_EQ(log_, (std::vector<std::string>{"removed@first>first", "removed@third>third"}));
  EXPECT_TRUE(tree_is_sound({p, first, second, third}));
}

TEST_F(DisplayListTest, NoEventObjectWithoutListeners) {
  AsObject* p = sprite();
  AsObject* c = sprite();
  ASSERT_TRUE(add_child_checked(stage(), p, 0));
  // Counted after both sprites exist and the parent is on stage, so only objects made by the add
  // and the remove can raise it.
  const std::size_t before = object::heap().objects.size();
  ASSERT_TRUE(add_child_checked(p, c, 0));
  ASSERT_TRUE(remove_child_core(p, c));
  EXPECT_EQ(object::heap().objects.size(), before);
  // A listener elsewhere for "added" makes the event exist, still only for its own target.
  ASSERT_TRUE(add_event_listener(p, atom("added"), record(0, "p"), false, 0));
  // The child was made without named(), so its log name is entered here.
  names_[c] = "c";
  const std::size_t listened = object::heap().objects.size();
  ASSERT_TRUE(add_child_checked(p, c, 0));
  // With the parent listening, the child's added event can be heard by bubbling, so now an event
  // object has to be created.
  EXPECT_GT(object::heap().objects.size(), listened);
  EXPECT_EQ(log_, (std::vector<std::string>{"added@c>p"}));
}

TEST_F(DisplayListTest, RemovingTheFocusClearsIt) {
  AsObject* parent = sprite();
  AsObject* child = sprite();
  AsObject* grandchild = sprite();
  ASSERT_TRUE(add_child_checked(stage(), parent, 0));
  ASSERT_TRUE(add_child_checked(parent, child, 0));
  ASSERT_TRUE(add_child_checked(child, grandchild, 0));
  // The focus is set two levels below the child that is removed first, to tell the removed object
  // itself from its descendants.
  player().focus = grandchild;
  ASSERT_TRUE(remove_child_core(parent, child));
  EXPECT_EQ(player().focus, grandchild);  // a focused descendant keeps it
  // The child is already off the stage at this point; removing the focused object from its direct
  // parent still clears the focus.
  ASSERT_TRUE(remove_child_core(child, grandchild));
  EXPECT_EQ(player().focus, nullptr);
}

TEST_F(DisplayListTest, DeepTreesWalkWithoutRecursion) {
  constexpr int kDepth = 200000;
  AsObject* top = sprite();
  AsObject* bottom = top;
  for (int i = 0; i < kDepth; ++i) {
    AsObject* next = sprite();
    // The chain is linked directly, without the checks and events of add_child_checked at each of
    // its 200000 levels. Only the single call below has to handle the full depth.
    display_node_of(bottom).children.push_back(next);
    display_node_of(next).parent = bottom;
    bottom = next;
  }
  int seen = 0;
  // The listener sits on the deepest object, so the stage event must travel the whole chain to be
  // counted.
  ASSERT_TRUE(add_event_listener(bottom, atom("addedToStage"), listener(0, [&](Value) {
                                   ++seen;
                                   return NativeResult{0, abi::kUndefined};
                                 }),
                                 false, 0));
  ASSERT_TRUE(add_child_checked(stage(), top, 0));
  EXPECT_EQ(seen, 1);
  EXPECT_TRUE(is_on_stage(bottom));
  std::vector<AsObject*> all;
  collect_subtree(top, all);
  // The extra one is the top itself, which belongs to its own subtree.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kDepth) + 1);
}

TEST_F(DisplayListTest, NewSpriteIsADisplayObject) {
  const Value s = builtins::testing::construct("flash.display::Sprite").value;
  // An instance constructed by class name, as script does it, must have a display node at once,
  // before it is added anywhere.
  const DisplayNode* n = display_node_of_value(s);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, kKindContainer);
  EXPECT_EQ(n->timeline, nullptr);
  EXPECT_EQ(display_node_of(stage()).kind, kKindStage);
}

}  // namespace
}  // namespace orv::flash::testing
