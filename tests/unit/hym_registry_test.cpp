// Tests of the table of models: every row makes its model, reports the
// values it was made from, checks each of its options and clones.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hym_models.h"
#include "hym_registry.h"

namespace {

using Model = std::unique_ptr<hym_ScalarPreisach>;

// Every row of the table, by its name.
std::vector<const hym_ModelDescriptor*> Rows()
{
    std::vector<const hym_ModelDescriptor*> rows;
    for (const std::string& name : Hym_ModelNames()) {
        rows.push_back(Hym_FindModel(name.c_str()));
    }
    return rows;
}

// A field history that leaves each model away from its starting state and
// with extrema in its memory; scaled to the model's maxfield.
std::vector<double> History(const hym_Parameters& p)
{
    const double m = p.maxfield;
    return {0.4 * m, -0.1 * m, 0.25 * m, -0.3 * m, 0.05 * m};
}

}  // namespace

TEST(HymRegistry, NamesFindTheirRows)
{
    const std::vector<std::string> names = Hym_ModelNames();
    ASSERT_FALSE(names.empty());
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const hym_ModelDescriptor* d = Hym_FindModel(names[i].c_str());
        ASSERT_NE(d, nullptr) << names[i];
        EXPECT_EQ(d->name, names[i]);
        EXPECT_TRUE(Hym_IsModelName(names[i].c_str()));
        listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    EXPECT_EQ(Hym_ModelNamesText(), listed);
    for (const char* other : {"", "CPM", "cp", "cpmx", "xyz"}) {
        EXPECT_EQ(Hym_FindModel(other), nullptr) << other;
        std::string message;
        EXPECT_EQ(Hym_MakeModel(other, hym_Parameters(), &message), nullptr);
        EXPECT_EQ(message, std::string("unknown model: ") + other);
    }
}

// Made from its defaults, a model is the row's, gives back the values of
// its options and its outputs are finite along a history.
TEST(HymRegistry, EveryRowMakesItsModel)
{
    Hym_SetTraces(false);
    for (const hym_ModelDescriptor* d : Rows()) {
        SCOPED_TRACE(d->name);
        std::string message;
        Model m = Hym_MakeModel(*d, d->defaults, &message);
        ASSERT_NE(m, nullptr) << message;
        EXPECT_EQ(message, "");
        EXPECT_STREQ(m->Name(), d->name);
        const hym_Parameters back = m->Parameters();
        for (const hym_Option* o = d->options; *o != hym_Option::Count; ++o) {
            EXPECT_EQ(Hym_ParameterValue(back, *o), Hym_ParameterValue(d->defaults, *o))
                << Hym_OptionName(*o);
        }
        if (d->integration) {
            EXPECT_EQ(back.integration, d->defaults.integration);
        }
        for (double H : History(d->defaults)) {
            m->ApplyH(H);
            EXPECT_TRUE(std::isfinite(m->GetIrrM() + m->GetRevM())) << H;
        }
    }
    Hym_SetTraces(true);
}

// A clone follows the same history to the same digits and moves on its own.
TEST(HymRegistry, EveryRowClones)
{
    Hym_SetTraces(false);
    for (const hym_ModelDescriptor* d : Rows()) {
        SCOPED_TRACE(d->name);
        Model m = Hym_MakeModel(*d, d->defaults);
        ASSERT_NE(m, nullptr);
        const std::vector<double> history = History(d->defaults);
        m->ApplyH(history[0]);
        m->ApplyH(history[1]);
        Model clone(m->Clone());
        ASSERT_NE(clone, nullptr);
        for (std::size_t i = 2; i < history.size(); ++i) {
            m->ApplyH(history[i]);
            clone->ApplyH(history[i]);
            EXPECT_EQ(clone->GetIrrM(), m->GetIrrM());
            EXPECT_EQ(clone->GetRevM(), m->GetRevM());
        }
        const double irrM = clone->GetIrrM();
        m->ApplyH(-0.9 * d->defaults.maxfield);
        EXPECT_EQ(clone->GetIrrM(), irrM);
        EXPECT_NE(m->GetIrrM(), irrM);
        // Reset gives the outputs of a model just made.
        Model fresh = Hym_MakeModel(*d, d->defaults);
        m->Reset();
        EXPECT_EQ(m->GetIrrM(), fresh->GetIrrM());
        EXPECT_EQ(m->GetRevM(), fresh->GetRevM());
    }
    Hym_SetTraces(true);
}

// Each option of each row is checked: a value no option takes is refused
// with the option named, whichever model lists it.
TEST(HymRegistry, EveryOptionIsChecked)
{
    for (const hym_ModelDescriptor* d : Rows()) {
        for (const hym_Option* o = d->options; *o != hym_Option::Count; ++o) {
            SCOPED_TRACE(std::string(d->name) + " -" + Hym_OptionName(*o));
            for (double bad : {NAN, INFINITY, -INFINITY}) {
                hym_Parameters p = d->defaults;
                Hym_ParameterValue(p, *o) = bad;
                std::string message;
                EXPECT_EQ(Hym_MakeModel(*d, p, &message), nullptr);
                EXPECT_NE(message.find(std::string("\"-") + Hym_OptionName(*o) + "\""),
                          std::string::npos)
                    << message;
            }
        }
    }
}

// A fit parameter sets the option of its name, and every row fits ms and
// only parameters whose options it has (ms aside, which scales the output
// of a model without it).
TEST(HymRegistry, FitParametersAreOptions)
{
    for (int k = 0; k < hym_FitParameterCount; ++k) {
        EXPECT_STREQ(Hym_FitParameterName(k), Hym_OptionName(Hym_FitParameterOption(k)));
    }
    for (const hym_ModelDescriptor* d : Rows()) {
        SCOPED_TRACE(d->name);
        EXPECT_TRUE(Hym_ModelFits(*d, hym_FitMs));
        EXPECT_EQ(d->msInModel, Hym_ModelHasOption(*d, hym_Option::Ms));
        for (int k = 0; k < hym_FitParameterCount; ++k) {
            if (k != hym_FitMs && Hym_ModelFits(*d, k)) {
                EXPECT_TRUE(Hym_ModelHasOption(*d, Hym_FitParameterOption(k)))
                    << Hym_FitParameterName(k);
            }
        }
    }
}
