// model_test_support - drives the fast and the plain context model (and their window and tree)
// through the same small interface, so that one test can run over both.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "model/context_model.h"
#include "model/suffix_compare.h"
#include "model_internals.h"
#include "plain_context_model.h"

namespace tovix_test {

// One agreeing byte of a walk, as the prediction update hears it.
struct Report {
    std::uint32_t node;
    std::uint8_t candidate;
    std::uint32_t length;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{node " << r.node << ", candidate 0x" << std::hex << int{r.candidate} << std::dec << ", length "
               << r.length << "}";
}

// What appending one byte and walking for its position did. Only the plain model reports each
// agreeing byte; the fast one fires the predictions as it goes and tells nothing more.
struct Walk {
    std::uint32_t position = 0;
    bool has_reports = false;
    std::vector<Report> reports;
    bool linked = false;
};

// The reports of lengths 1..agreed at one node.
inline void add_reports(std::vector<Report>& reports, std::uint32_t node, std::uint8_t candidate, std::uint32_t agreed) {
    for (std::uint32_t length = 1; length <= agreed; ++length) reports.push_back({node, candidate, length});
}

// The fast window and tree, fed through the model's update: the walk the program runs.
struct FastTree {
    std::unique_ptr<tovix::ContextModel> model = std::make_unique<tovix::ContextModel>();

    bool init(std::uint32_t window_length, std::uint32_t match_limit) {
        return model->init_with_window(window_length, match_limit);
    }
    bool init_modes(std::uint8_t buffermode, std::uint8_t limitmode) { return model->init(buffermode, limitmode); }
    Walk feed(std::uint8_t symbol) {
        Walk walk;
        walk.position = feed_quietly(symbol);
        // A walk ends on the node it tied with, or on the parent it linked the position to.
        const tovix::ContextTree& tree = tovix::ModelInternals::tree(*model);
        walk.linked = tovix::suffix_agreement(tovix::ModelInternals::window(*model).buffer, walk.position, tree.last_node, tree.compare_length) !=
                      tree.compare_length;
        return walk;
    }
    std::uint32_t feed_quietly(std::uint8_t symbol) {
        model->update(symbol);
        return tovix::ModelInternals::window(*model).write_position;
    }
    std::uint32_t end() const { return tovix::ModelInternals::window(*model).end(); }
    std::uint32_t write_position() const { return tovix::ModelInternals::window(*model).write_position; }
    std::uint8_t byte_at(std::uint32_t position) const { return tovix::ModelInternals::window(*model).buffer[position]; }
    std::uint32_t greater(std::uint32_t node) const { return tovix::ModelInternals::tree(*model).greater_child(node); }
    std::uint32_t lesser(std::uint32_t node) const { return tovix::ModelInternals::tree(*model).lesser_child(node); }
};

// The plain window and tree, without predictions.
struct PlainTree {
    std::unique_ptr<tovix::PlainContextModel> model = std::make_unique<tovix::PlainContextModel>();

    bool init(std::uint32_t window_length, std::uint32_t match_limit) {
        return model->init_with_window(window_length, match_limit);
    }
    bool init_modes(std::uint8_t buffermode, std::uint8_t limitmode) { return model->init(buffermode, limitmode); }
    Walk feed(std::uint8_t symbol) {
        Walk walk;
        walk.has_reports = true;
        walk.position = model->append(symbol);
        walk.linked = model->insert(
            walk.position,
            [](void* reports, std::uint32_t node, std::uint8_t candidate, std::uint32_t length) {
                static_cast<std::vector<Report>*>(reports)->push_back({node, candidate, length});
            },
            &walk.reports);
        return walk;
    }
    std::uint32_t feed_quietly(std::uint8_t symbol) {
        const std::uint32_t p = model->append(symbol);
        model->insert(p, nullptr, nullptr);
        return p;
    }
    std::uint32_t end() const { return tovix::PlainContextModel::ORIGIN + model->window_length(); }
    std::uint32_t write_position() const { return model->write_position(); }
    std::uint8_t byte_at(std::uint32_t position) const { return model->buffer()[position]; }
    std::uint32_t greater(std::uint32_t node) const { return model->greater_link()[node]; }
    std::uint32_t lesser(std::uint32_t node) const { return model->lesser_link()[node]; }
};

inline std::uint32_t write_position_of(const tovix::ContextModel& model) { return tovix::ModelInternals::window(model).write_position; }
inline std::uint32_t write_position_of(const tovix::PlainContextModel& model) { return model.write_position(); }
inline std::uint32_t window_length_of(const tovix::ContextModel& model) { return tovix::ModelInternals::window(model).window_length; }
inline std::uint32_t window_length_of(const tovix::PlainContextModel& model) { return model.window_length(); }

}  // namespace tovix_test
