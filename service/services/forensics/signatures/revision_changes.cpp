#include "services/forensics/signatures/revision_changes.h"

#include <algorithm>
#include <set>
#include <vector>

#include "core/text.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::forensics::revisions {
namespace {

using pdf::ObjectValue;
using pdf::Revision;
using Kind = ObjectValue::Kind;
using Verdict = std::optional<std::string>;

// More revisions after one signature than any signing workflow saves; beyond it the file is
// refused rather than compared.
constexpr size_t kMaxLaterRevisions = 64;
// Form fields nest a few levels; deeper trees are refused as hostile.
constexpr int kMaxFieldDepth = 16;
constexpr size_t kMaxNameCodePoints = 80;
// Field flag bit 1 (ReadOnly): the field's value may not be changed.
constexpr long long kReadOnlyFlag = 1;
// Info entries that signing tools rewrite on every incremental save; they change nothing
// the document shows.
const std::set<std::string, std::less<>> kInfoStamps = {"ModDate", "Producer"};
const char* const kNotPermitted = ", which the certification of the document does not allow";

const ObjectValue kEmptyDict = [] {
    ObjectValue v;
    v.kind = Kind::kDict;
    return v;
}();

std::optional<int> ref_of(const ObjectValue* v) {
    if (v == nullptr || v->kind != Kind::kRef) return std::nullopt;
    return v->ref;
}

bool is_widget(const ObjectValue* v) {
    const ObjectValue* sub = v != nullptr ? v->get("Subtype") : nullptr;
    return sub != nullptr && sub->is_name("Widget");
}

long long number_of(const ObjectValue* v, long long fallback) {
    if (v == nullptr || v->kind != Kind::kNumber) return fallback;
    try {
        return std::stoll(v->text);
    } catch (const std::exception&) {
        return fallback;
    }
}

// The keys whose values differ, an absent key differing from any value.
std::vector<std::string> changed_keys(const ObjectValue& a, const ObjectValue& b) {
    std::set<std::string> keys;
    for (const auto& [k, v] : a.entries) {
        const ObjectValue* other = b.get(k);
        if (other == nullptr || !(*other == v)) keys.insert(k);
    }
    for (const auto& [k, v] : b.entries)
        if (a.get(k) == nullptr) keys.insert(k);
    return {keys.begin(), keys.end()};
}

// The references an array holds, in order.
std::vector<int> refs_of_array(const ObjectValue* arr) {
    std::vector<int> out;
    if (arr == nullptr || arr->kind != Kind::kArray) return out;
    for (const ObjectValue& item : arr->items)
        if (item.kind == Kind::kRef) out.push_back(item.ref);
    return out;
}

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Keys that climb back to a parent: following them would label a page by its widget.
bool climbs(std::string_view key) {
    return key == "Parent" || key == "P";
}

// Each reference inside a value, not through climbing keys.
template <class Visit>
void each_ref(const ObjectValue& v, Visit visit) {
    if (v.kind == Kind::kRef) {
        visit(v.ref);
        return;
    }
    for (const ObjectValue& item : v.items)
        each_ref(item, visit);
    for (const auto& [k, item] : v.entries)
        if (!climbs(k)) each_ref(item, visit);
}

std::string field_label(const std::string& name) {
    return name.empty() ? "a form field" : "field '" + name + "'";
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

struct Field {
    int num = 0;
    std::string name;
    std::vector<int> widgets;
    std::vector<int> appearances;  // the appearance streams the widgets name
    bool signature = false;
    bool read_only = false;
};

class Diff {
  public:
    Diff(const Revision& s, const Revision& l, Permits p) : s_(s), l_(l), p_(p) {}

    // Allowed changes that alter what the document shows, first in the order checked.
    const std::optional<std::string>& unvouched() const { return unvouched_; }

    Verdict run() {
        find_changes();
        if (changed_.empty() && added_.empty() && s_.trailer == l_.trailer) return std::nullopt;
        if (Verdict v = check_trailer()) return v;
        label_all();
        for (auto check : {&Diff::check_catalog, &Diff::check_form, &Diff::check_pages,
                           &Diff::check_fields, &Diff::check_info, &Diff::unexplained})
            if (Verdict v = (this->*check)()) return v;
        return std::nullopt;
    }

  private:
    void find_changes() {
        for (const auto& [num, obj] : s_.objects) {
            const pdf::RevisionObject* later = l_.object(num);
            if (later == nullptr || !(*later == obj)) changed_.insert(num);
        }
        for (const auto& [num, obj] : l_.objects)
            if (s_.object(num) == nullptr) added_.insert(num);
    }

    void shows(const std::string& what) {
        if (!unvouched_) unvouched_ = what;
    }

    bool changed(int num) const { return changed_.count(num) > 0; }
    bool added(int num) const { return added_.count(num) > 0; }
    void settle(std::optional<int> num) {
        if (num) settled_.insert(*num);
    }

    // Every object of the later revision that is new and reachable from `v`.
    void settle_new(const ObjectValue* v) {
        if (v == nullptr) return;
        std::vector<int> todo;
        each_ref(*v, [&](int r) { todo.push_back(r); });
        while (!todo.empty()) {
            const int r = todo.back();
            todo.pop_back();
            if (!added(r) || !settled_.insert(r).second) continue;
            each_ref(l_.object(r)->value, [&](int n) { todo.push_back(n); });
        }
    }

    // Validation data: new objects, and objects of the signed revision that were validation
    // data there and nothing else.
    void settle_validation(const ObjectValue* v) {
        if (v == nullptr) return;
        std::vector<int> todo;
        std::set<int> seen;
        each_ref(*v, [&](int r) { todo.push_back(r); });
        while (!todo.empty()) {
            const int r = todo.back();
            todo.pop_back();
            if (!seen.insert(r).second || l_.object(r) == nullptr) continue;
            const auto role = role_.find(r);
            const bool validation = role != role_.end() && role->second == "the validation data";
            if (!added(r) && !validation) continue;
            settled_.insert(r);
            each_ref(l_.object(r)->value, [&](int n) { todo.push_back(n); });
        }
    }

    // Labels every unlabelled object reachable from `v` in the signed revision.
    void label(const ObjectValue* v, const std::string& role) {
        if (v == nullptr) return;
        std::vector<int> todo;
        each_ref(*v, [&](int r) { todo.push_back(r); });
        while (!todo.empty()) {
            const int r = todo.back();
            todo.pop_back();
            const pdf::RevisionObject* o = s_.object(r);
            if (o == nullptr || !role_.emplace(r, role).second) continue;
            each_ref(o->value, [&](int n) { todo.push_back(n); });
        }
    }

    void label_one(std::optional<int> num, const std::string& role) {
        if (num) role_.emplace(*num, role);
    }

    // The most specific name of each object of the signed revision comes first: fields, then
    // pages, then validation data and the rest of the catalog.
    void label_all() {
        const ObjectValue* cat = s_.resolve(s_.trailer.get("Root"));
        label_one(ref_of(s_.trailer.get("Root")), "the document catalog");
        if (cat == nullptr) return;
        const ObjectValue* form = cat->get("AcroForm");
        label_one(ref_of(form), "the form");
        const ObjectValue* form_dict = s_.resolve(form);
        if (form_dict != nullptr) {
            label_one(ref_of(form_dict->get("Fields")), "the form");
            collect_fields(s_.resolve(form_dict->get("Fields")), "", "", 0, 0);
        }
        for (const Field& f : fields_)
            label_field(f);
        collect_pages(cat->get("Pages"), 0);
        label(cat->get("DSS"), "the validation data");
        label(s_.trailer.get("Info"), "the document information");
        label(cat, "the document catalog");
    }

    void collect_fields(const ObjectValue* kids, const std::string& prefix, const std::string& ft,
                        long long ff, int depth) {
        if (kids == nullptr || depth > kMaxFieldDepth) return;
        for (int r : refs_of_array(kids)) {
            const pdf::RevisionObject* o = s_.object(r);
            if (o == nullptr || !seen_fields_.insert(r).second) continue;
            const ObjectValue& node = o->value;
            std::string name = prefix;
            if (const ObjectValue* t = node.get("T"); t != nullptr && t->kind == Kind::kString) {
                const std::string part =
                    text::truncate(pdf::text_string_utf8(t->text), kMaxNameCodePoints);
                name = prefix.empty() ? part : prefix + "." + part;
            }
            const ObjectValue* own_ft = node.get("FT");
            const std::string type = own_ft != nullptr ? own_ft->text : ft;
            const long long flags = number_of(node.get("Ff"), ff);
            const ObjectValue* children = s_.resolve(node.get("Kids"));
            std::vector<int> widgets;
            bool field_kids = false;
            for (int k : refs_of_array(children)) {
                const pdf::RevisionObject* kid = s_.object(k);
                if (kid != nullptr && kid->value.get("T") != nullptr) field_kids = true;
                widgets.push_back(k);
            }
            if (field_kids) {
                role_.emplace(r, field_label(name));
                collect_fields(children, name, type, flags, depth + 1);
                continue;
            }
            if (widgets.empty()) widgets.push_back(r);
            fields_.push_back(
                Field{r, name, widgets, {}, type == "Sig", (flags & kReadOnlyFlag) != 0});
            fields_.back().appearances = appearance_streams(s_, widgets);
        }
    }

    // The appearance dictionaries of the widgets and the streams they name, for every state.
    static std::vector<int> appearance_streams(const Revision& rev,
                                               const std::vector<int>& widgets) {
        std::vector<int> out;
        auto add_states = [&](const ObjectValue* states) {
            if (states == nullptr || states->kind != Kind::kDict) return;
            for (const auto& [state, v] : states->entries)
                if (const auto sr = ref_of(&v)) out.push_back(*sr);
        };
        for (int w : widgets) {
            const pdf::RevisionObject* o = rev.object(w);
            if (o == nullptr) continue;
            if (const auto r = ref_of(o->value.get("AP"))) out.push_back(*r);
            const ObjectValue* ap = rev.resolve(o->value.get("AP"));
            if (ap == nullptr) continue;
            for (const char* kind : {"N", "D", "R"}) {
                const ObjectValue* entry = ap->get(kind);
                const auto r = ref_of(entry);
                if (r) out.push_back(*r);
                const pdf::RevisionObject* target = r ? rev.object(*r) : nullptr;
                if (!r)
                    add_states(entry);
                else if (target != nullptr && !target->stream)
                    add_states(&target->value);
            }
        }
        return out;
    }

    void label_field(const Field& f) {
        const std::string name = field_label(f.name);
        role_.emplace(f.num, name);
        for (int w : f.widgets)
            role_.emplace(w, name);
        for (int a : f.appearances)
            role_.emplace(a, "the appearance of " + name);
        for (int a : f.appearances)
            if (const pdf::RevisionObject* o = s_.object(a))
                label(&o->value, "the appearance of " + name);
        if (const pdf::RevisionObject* o = s_.object(f.num); o != nullptr && f.signature)
            label(o->value.get("V"), "the signature of " + name);
    }

    void collect_pages(const ObjectValue* node, int depth) {
        const auto r = ref_of(node);
        const pdf::RevisionObject* o = r ? s_.object(*r) : nullptr;
        if (o == nullptr || depth > kMaxFieldDepth * 4 || !seen_pages_.insert(*r).second) return;
        const ObjectValue* type = o->value.get("Type");
        if (type != nullptr && type->is_name("Pages")) {
            role_.emplace(*r, "the page tree");
            page_nodes_.push_back({*r, 0});
            if (const ObjectValue* kids = s_.resolve(o->value.get("Kids")))
                for (const ObjectValue& kid : kids->items)
                    collect_pages(&kid, depth + 1);
            return;
        }
        const int index = ++pages_seen_;
        const std::string page = "page " + std::to_string(index);
        page_nodes_.push_back({*r, index});
        role_.emplace(*r, page);
        label(o->value.get("Contents"), "the content of " + page);
        label(o->value.get("Resources"), "the resources of " + page);
        label_one(ref_of(o->value.get("Annots")), "the annotations of " + page);
        label(o->value.get("Annots"), "an annotation on " + page);
        label(&o->value, page);
    }

    Verdict check_trailer() const {
        const auto s_root = ref_of(s_.trailer.get("Root"));
        if (!s_root || s_root != ref_of(l_.trailer.get("Root")))
            return "the document catalog was replaced after signing";
        const ObjectValue* se = s_.trailer.get("Encrypt");
        const ObjectValue* le = l_.trailer.get("Encrypt");
        if ((se == nullptr) != (le == nullptr) || (se != nullptr && !(*se == *le)))
            return "the encryption of the document was changed after signing";
        return std::nullopt;
    }

    Verdict check_catalog() {
        const int root = *ref_of(s_.trailer.get("Root"));
        const pdf::RevisionObject* s_cat = s_.object(root);
        const pdf::RevisionObject* l_cat = l_.object(root);
        if (s_cat == nullptr || l_cat == nullptr) return "the document catalog was deleted";
        settle_validation(l_cat->value.get("DSS"));
        for (const std::string& key : changed_keys(s_cat->value, l_cat->value)) {
            if (key == "DSS" || key == "AcroForm") continue;
            // The certification's permissions and the extension levels a signature declares.
            if (key == "Perms" || key == "Extensions" || key == "Version") {
                settle_new(l_cat->value.get(key));
                continue;
            }
            return "the document catalog (its /" + key + " entry) was changed after signing";
        }
        settle(root);
        return std::nullopt;
    }

    Verdict check_form() {
        const int root = *ref_of(s_.trailer.get("Root"));
        const ObjectValue* s_form_entry = s_.object(root)->value.get("AcroForm");
        const ObjectValue* l_form_entry = l_.object(root)->value.get("AcroForm");
        const ObjectValue* sf = s_.resolve(s_form_entry);
        const ObjectValue* lf = l_.resolve(l_form_entry);
        if (lf == nullptr) {
            if (sf == nullptr) return std::nullopt;
            return "the form was deleted after signing";
        }
        if (sf == nullptr) sf = &kEmptyDict;
        for (const std::string& key : changed_keys(*sf, *lf)) {
            if (key == "SigFlags" || key == "Fields") continue;
            // A signer's tool gives the form the resources and text style of the fields it
            // adds; what the signed revision held stays as it was.
            if (key == "DA" && sf->get("DA") == nullptr) continue;
            if (key == "DR" && resources_extended(sf->get("DR"), lf->get("DR"))) continue;
            return "the form (its /" + key + " entry) was changed after signing";
        }
        if (Verdict v =
                check_field_list(s_.resolve(sf->get("Fields")), l_.resolve(lf->get("Fields"))))
            return v;
        settle(ref_of(l_form_entry));
        if (const auto r = ref_of(l_form_entry); r && added(*r)) settle(r);
        settle(ref_of(lf->get("Fields")));
        return std::nullopt;
    }

    // The later default resources keep every entry of the earlier ones (one level down, as in
    // /Font), adding only new ones; their new objects and rewritten dictionaries are settled.
    bool resources_extended(const ObjectValue* before, const ObjectValue* after) {
        const ObjectValue* was = s_.resolve(before);
        const ObjectValue* now = l_.resolve(after);
        if (now == nullptr || now->kind != Kind::kDict) return false;
        if (was != nullptr) {
            if (was->kind != Kind::kDict) return false;
            for (const auto& [key, value] : was->entries) {
                const ObjectValue* later = now->get(key);
                if (later == nullptr) return false;
                if (value == *later && !(value.kind == Kind::kRef && changed(value.ref))) continue;
                const ObjectValue* inner_was = s_.resolve(&value);
                const ObjectValue* inner_now = l_.resolve(later);
                if (inner_was == nullptr || inner_now == nullptr || inner_was->kind != Kind::kDict)
                    return false;
                for (const auto& [k, v] : inner_was->entries)
                    if (const ObjectValue* kept = inner_now->get(k);
                        kept == nullptr || !(*kept == v))
                        return false;
                settle(ref_of(later));
            }
        }
        settle(ref_of(after));
        settle_new(now);
        return true;
    }

    std::string role_of(int num) const {
        const auto it = role_.find(num);
        return it != role_.end() ? it->second : "object " + std::to_string(num);
    }

    Verdict check_field_list(const ObjectValue* s_fields, const ObjectValue* l_fields) {
        const std::vector<int> before = refs_of_array(s_fields);
        const std::vector<int> after = refs_of_array(l_fields);
        for (int r : before)
            if (!contains(after, r)) return role_of(r) + " was removed from the form after signing";
        for (int r : after) {
            if (contains(before, r)) continue;
            if (!added(r)) return "the form's list of fields was changed after signing";
            if (Verdict v = check_new_field(r)) return v;
        }
        return std::nullopt;
    }

    bool is_time_stamp(const ObjectValue* sig) const {
        if (sig == nullptr) return false;
        const ObjectValue* type = sig->get("Type");
        const ObjectValue* sub = sig->get("SubFilter");
        return (type != nullptr && type->is_name("DocTimeStamp")) ||
               (sub != nullptr && sub->is_name("ETSI.RFC3161"));
    }

    Verdict check_new_field(int num) {
        const ObjectValue& field = l_.object(num)->value;
        const ObjectValue* ft = field.get("FT");
        std::string name;
        if (const ObjectValue* t = field.get("T"); t != nullptr && t->kind == Kind::kString)
            name = text::truncate(pdf::text_string_utf8(t->text), kMaxNameCodePoints);
        if (ft == nullptr || !ft->is_name("Sig"))
            return "a form field (" + field_label(name) + ") was added after signing";
        if (!is_time_stamp(l_.resolve(field.get("V"))) && p_ < Permits::kFormsAndSigning)
            return "a signature (" + field_label(name) + ") was added after signing" +
                   kNotPermitted;
        settled_.insert(num);
        settle_new(&field);
        new_widgets_.insert(num);
        for (int k : refs_of_array(l_.resolve(field.get("Kids"))))
            new_widgets_.insert(k);
        return std::nullopt;
    }

    Verdict check_pages() {
        for (const auto& [num, index] : page_nodes_) {
            const pdf::RevisionObject* before = s_.object(num);
            const pdf::RevisionObject* after = l_.object(num);
            const std::string page = "page " + std::to_string(index);
            if (after == nullptr) return role_of(num) + " was deleted after signing";
            if (index == 0) {
                if (changed(num)) return "the page tree was changed after signing";
                continue;
            }
            for (const std::string& key : changed_keys(before->value, after->value)) {
                if (key == "Annots") continue;
                if (key == "Contents")
                    return "the content of " + page + " was changed after signing";
                if (key == "Resources")
                    return "the resources of " + page + " were changed after signing";
                return page + " (its /" + key + " entry) was changed after signing";
            }
            const ObjectValue* sa = s_.resolve(before->value.get("Annots"));
            const ObjectValue* la = l_.resolve(after->value.get("Annots"));
            if (Verdict v = check_annots(page, sa, la)) return v;
            settle(num);
            if (const auto r = ref_of(after->value.get("Annots")); r && (added(*r) || changed(*r)))
                settle(r);
        }
        return std::nullopt;
    }

    Verdict check_annots(const std::string& page, const ObjectValue* sa, const ObjectValue* la) {
        const std::vector<int> before = refs_of_array(sa);
        const std::vector<int> after = refs_of_array(la);
        const bool annotations = p_ >= Permits::kAnnotations;
        for (int r : before) {
            if (contains(after, r)) continue;
            const pdf::RevisionObject* was = s_.object(r);
            if (was != nullptr && is_widget(&was->value))
                return role_of(r) + " was removed from " + page + " after signing";
            if (!annotations)
                return "an annotation was removed from " + page + " after signing" + kNotPermitted;
            shows("an annotation was removed from " + page);
        }
        for (int r : after) {
            if (contains(before, r) || new_widgets_.count(r)) continue;
            const pdf::RevisionObject* o = l_.object(r);
            if (o == nullptr) continue;
            if (is_widget(&o->value)) return "a form field was added to " + page + " after signing";
            if (!annotations)
                return "an annotation was added to " + page + " after signing" + kNotPermitted;
            ObjectValue ref;
            ref.kind = Kind::kRef;
            ref.ref = r;
            settle_new(&ref);
            shows("an annotation was added to " + page);
        }
        return std::nullopt;
    }

    // Whether the field may take a new value now: an empty signature field may be signed, a
    // form field filled in, as far as the permissions go.
    bool may_fill(const Field& f, const ObjectValue& before, const ObjectValue& after) const {
        if (f.signature) {
            const ObjectValue* v = before.get("V");
            const bool empty = v == nullptr || v->kind == Kind::kNull;
            return empty &&
                   (p_ >= Permits::kFormsAndSigning || is_time_stamp(l_.resolve(after.get("V"))));
        }
        return p_ >= Permits::kFormsAndSigning && !f.read_only;
    }

    std::string refused_fill(const Field& f) const {
        const std::string name = field_label(f.name);
        if (f.signature) {
            const ObjectValue* v = s_.object(f.num)->value.get("V");
            if (v != nullptr && v->kind != Kind::kNull)
                return "the signature of " + name + " was replaced after signing";
            return "a signature was added to " + name + " after signing" + kNotPermitted;
        }
        if (f.read_only) return "the value of read-only " + name + " was changed after signing";
        return "the value of " + name + " was changed after signing" + kNotPermitted;
    }

    bool value_changed(const Field& f, const ObjectValue& before, const ObjectValue& after) const {
        const ObjectValue* sv = before.get("V");
        const ObjectValue* lv = after.get("V");
        if ((sv == nullptr) != (lv == nullptr)) return true;
        if (sv == nullptr) return false;
        if (!(*sv == *lv)) return true;
        return sv->kind == Kind::kRef && changed(sv->ref) && f.num != sv->ref;
    }

    Verdict check_field(const Field& f) {
        const pdf::RevisionObject* before = s_.object(f.num);
        const pdf::RevisionObject* after = l_.object(f.num);
        const std::string name = field_label(f.name);
        if (after == nullptr) return name + " was deleted after signing";
        const bool filled = value_changed(f, before->value, after->value);
        const bool fill_ok = filled && may_fill(f, before->value, after->value);
        if (filled && !fill_ok) return refused_fill(f);
        if (fill_ok && !f.signature) shows(name + " was filled in");
        std::vector<int> objects = f.widgets;
        if (!contains(objects, f.num)) objects.push_back(f.num);
        for (int o : objects) {
            const pdf::RevisionObject* was = s_.object(o);
            const pdf::RevisionObject* now = l_.object(o);
            if (was == nullptr || now == nullptr) return name + " was changed after signing";
            for (const std::string& key : changed_keys(was->value, now->value)) {
                const bool shown = key == "AP" || key == "AS";
                if (fill_ok && (shown || key == "V")) continue;
                if (shown) return "the appearance of " + name + " was replaced after signing";
                return name + " (its /" + key + " entry) was changed after signing";
            }
            if (fill_ok) {
                settle(o);
                settle_new(now->value.get("AP"));
                settle_new(now->value.get("V"));
            }
        }
        for (int a : f.appearances) {
            if (!changed(a)) continue;
            if (!fill_ok) return "the appearance of " + name + " was replaced after signing";
            settle(a);
        }
        if (fill_ok) settle(ref_of(after->value.get("V")));
        return std::nullopt;
    }

    Verdict check_fields() {
        for (const Field& f : fields_)
            if (Verdict v = check_field(f)) return v;
        return std::nullopt;
    }

    Verdict check_info() {
        const ObjectValue* si = s_.resolve(s_.trailer.get("Info"));
        const ObjectValue* li = l_.resolve(l_.trailer.get("Info"));
        const ObjectValue& before = si != nullptr ? *si : kEmptyDict;
        const ObjectValue& after = li != nullptr ? *li : kEmptyDict;
        for (const std::string& key : changed_keys(before, after))
            if (!kInfoStamps.count(key))
                return "the document information (its /" + key +
                       " entry) was changed after signing";
        const auto r = ref_of(l_.trailer.get("Info"));
        if (r && (added(*r) || changed(*r))) settle(r);
        return std::nullopt;
    }

    Verdict unexplained() {
        for (int num : changed_) {
            if (settled_.count(num)) continue;
            const std::string role = role_of(num);
            if (p_ >= Permits::kAnnotations && starts_with(role, "an annotation on ")) {
                shows(role + " was changed");
                continue;
            }
            if (l_.object(num) == nullptr) return role + " was deleted after signing";
            const bool appearance = starts_with(role, "the appearance of ");
            return role + (appearance ? " was replaced" : " was changed") + " after signing";
        }
        for (int num : added_)
            if (!settled_.count(num))
                return "object " + std::to_string(num) +
                       " was added after signing, and no signature, form or annotation uses it";
        return std::nullopt;
    }

    const Revision& s_;
    const Revision& l_;
    Permits p_;
    std::set<int> changed_, added_, settled_;
    std::map<int, std::string> role_;
    std::vector<Field> fields_;
    std::set<int> seen_fields_, seen_pages_;
    std::vector<std::pair<int, int>> page_nodes_;  // object, page number (0: a page-tree node)
    std::set<int> new_widgets_;                    // widgets of signature fields added later
    int pages_seen_ = 0;
    std::optional<std::string> unvouched_;
};

std::optional<Permits> docmdp_of(const Revision& rev, const ObjectValue* sig) {
    if (sig == nullptr) return std::nullopt;
    const ObjectValue* refs = rev.resolve(sig->get("Reference"));
    if (refs == nullptr || refs->kind != Kind::kArray) return std::nullopt;
    for (const ObjectValue& item : refs->items) {
        const ObjectValue* ref = rev.resolve(&item);
        const ObjectValue* method = ref != nullptr ? ref->get("TransformMethod") : nullptr;
        if (method == nullptr || !method->is_name("DocMDP")) continue;
        const ObjectValue* params = rev.resolve(ref->get("TransformParams"));
        const long long p = number_of(params != nullptr ? params->get("P") : nullptr, 2);
        // A value outside the three defined ones grants nothing.
        if (p == 2) return Permits::kFormsAndSigning;
        if (p == 3) return Permits::kAnnotations;
        return Permits::kValidationData;
    }
    return std::nullopt;
}

// Ends of the revisions saved after `from`: each "%%EOF" with its line break.
std::vector<size_t> revision_ends(std::string_view bytes, size_t from) {
    std::vector<size_t> ends;
    for (size_t pos = bytes.find("%%EOF", from); pos != std::string_view::npos;
         pos = bytes.find("%%EOF", pos + 5)) {
        size_t end = pos + 5;
        if (end < bytes.size() && bytes[end] == '\r') ++end;
        if (end < bytes.size() && bytes[end] == '\n') ++end;
        ends.push_back(end);
    }
    return ends;
}

}  // namespace

Permits permits_of(const Revision& signed_revision) {
    // The strictest certification the revision holds: the one /Perms names, or any signature
    // dictionary that declares one.
    std::optional<Permits> p;
    auto stricter = [&](std::optional<Permits> q) {
        if (q && (!p || *q < *p)) p = q;
    };
    const ObjectValue* cat = signed_revision.resolve(signed_revision.trailer.get("Root"));
    const ObjectValue* perms =
        cat != nullptr ? signed_revision.resolve(cat->get("Perms")) : nullptr;
    if (perms != nullptr)
        stricter(docmdp_of(signed_revision, signed_revision.resolve(perms->get("DocMDP"))));
    for (const auto& [num, obj] : signed_revision.objects)
        if (obj.value.get("ByteRange") != nullptr) stricter(docmdp_of(signed_revision, &obj.value));
    return p.value_or(Permits::kAnnotations);
}

Review review_changes(const Revision& signed_revision, const Revision& later, Permits permits) {
    Diff diff(signed_revision, later, permits);
    Review r;
    r.refused = diff.run();
    if (!r.refused) r.unvouched = diff.unvouched();
    return r;
}

const Revision* History::revision(size_t end) {
    auto it = read_.find(end);
    if (it == read_.end()) {
        std::optional<Revision> rev;
        try {
            rev = pdf::read_revision(bytes_.substr(0, end));
        } catch (const pdf::PdfError&) {
            rev.reset();
        }
        it = read_.emplace(end, std::move(rev)).first;
    }
    return it->second ? &*it->second : nullptr;
}

Review History::review_after(size_t signed_end, bool validation_only) {
    auto refuse = [](std::string why) { return Review{std::move(why), std::nullopt}; };
    if (signed_end > bytes_.size()) return refuse("the signed revision lies beyond the file's end");
    const std::vector<size_t> ends = revision_ends(bytes_, signed_end);
    size_t trimmed = bytes_.size();
    while (trimmed > 0 &&
           std::string_view(" \t\r\n\f").find(bytes_[trimmed - 1]) != std::string_view::npos)
        --trimmed;
    // Bytes after the last "%%EOF" belong to no revision a reader opens, yet they are unsigned.
    if ((ends.empty() ? signed_end : ends.back()) < trimmed)
        return refuse(
            "bytes that belong to no revision of the document were appended after signing");
    if (ends.empty()) return {};
    if (ends.size() > kMaxLaterRevisions)
        return refuse("more revisions were saved after signing than can be compared");
    const Revision* signed_rev = revision(signed_end);
    if (signed_rev == nullptr) return refuse("the signed revision could not be read");
    const Permits p = validation_only ? Permits::kValidationData : permits_of(*signed_rev);
    for (size_t end : ends) {
        const bool last = end == ends.back();
        const Revision* later = revision(end);
        // A "%%EOF" inside a stream ends no revision: only the whole file must read.
        if (!last && (later == nullptr || later->repaired)) continue;
        if (later == nullptr) return refuse("the revisions saved after signing could not be read");
        Review r = review_changes(*signed_rev, *later, p);
        // What the file shows is what its last revision shows.
        if (r.refused || last) return r;
    }
    return {};
}

}  // namespace kestrova::forensics::revisions
