#include "library/route.h"
#include "library/routecolor.h"

#include <gtest/gtest.h>

namespace fq {
namespace {

const QString gpxx = QLatin1String(gpxns::gpxExtensionsV3);

GPXExtensionElement element(std::optional<QString> ns, const char *name,
                            std::optional<QString> text = std::nullopt,
                            QList<GPXExtensionElement> children = {})
{
    return {std::move(ns), QLatin1String(name), {}, std::move(text), std::move(children)};
}

GPXExtensionElement displayColor(const char *color)
{
    return element(gpxx, "DisplayColor", QLatin1String(color));
}

TEST(RouteColor, readsAndWritesGarminsRouteExtension)
{
    const GPXExtensionElement autoNamed = element(gpxx, "IsAutoNamed", QStringLiteral("false"));
    const GPXExtensionElement other =
        element(QStringLiteral("urn:other"), "RouteExtension", std::nullopt,
                {element(QStringLiteral("urn:other"), "DisplayColor", QStringLiteral("Red"))});
    struct Case
    {
        const char *what;
        std::optional<QList<GPXExtensionElement>> stored; // nothing: no extensions at all
        std::optional<QString> color;
        QList<GPXExtensionElement> expected;
    };
    const Case cases[] = {
        {"set without extensions",
         std::nullopt,
         QStringLiteral("Magenta"),
         {element(gpxx, "RouteExtension", std::nullopt, {displayColor("Magenta")})}},
        {"set keeps other children, colour first",
         QList{element(gpxx, "RouteExtension", std::nullopt,
                       {autoNamed, displayColor("Red"), displayColor("Blue")})},
         QStringLiteral("Cyan"),
         {element(gpxx, "RouteExtension", std::nullopt, {displayColor("Cyan"), autoNamed})}},
        {"remove drops an emptied container",
         QList{other, element(gpxx, "RouteExtension", std::nullopt, {displayColor("Red")})},
         std::nullopt,
         {other}},
        {"remove without extensions stores an empty list", std::nullopt, std::nullopt, {}},
        {"another namespace is neither read nor changed",
         QList{other},
         QStringLiteral("Blue"),
         {other, element(gpxx, "RouteExtension", std::nullopt, {displayColor("Blue")})}},
    };
    for (const Case &c : cases) {
        Route route(QStringLiteral("R"));
        if (c.stored)
            route.setExtensions(GPXExtensionElement::encodeList(*c.stored));
        EXPECT_TRUE(setRouteDisplayColor(route, c.color)) << c.what;
        ASSERT_TRUE(route.extensions()) << c.what;
        EXPECT_EQ(GPXExtensionElement::decodeList(*route.extensions()), c.expected) << c.what;
        EXPECT_EQ(routeDisplayColor(routeExtensionElements(route)), c.color) << c.what;
    }
}

TEST(RouteColor, leavesUndecodableExtensionsAlone)
{
    Route route(QStringLiteral("R"));
    const QByteArray broken = "{not json";
    route.setExtensions(broken);
    EXPECT_TRUE(routeExtensionElements(route).isEmpty());
    EXPECT_FALSE(routeDisplayColor(routeExtensionElements(route)));
    EXPECT_FALSE(setRouteDisplayColor(route, QStringLiteral("Red")));
    EXPECT_EQ(route.extensions(), broken);
}

TEST(RouteColor, readsTheFirstGarminContainerOnly)
{
    const QList<GPXExtensionElement> elements = {
        element(std::nullopt, "RouteExtension", std::nullopt, {displayColor("Red")}),
        element(gpxx, "RouteExtension", std::nullopt, {element(gpxx, "IsAutoNamed")}),
        element(gpxx, "RouteExtension", std::nullopt, {displayColor("Blue")}),
    };
    EXPECT_FALSE(routeDisplayColor(elements));
    // The colour element's own namespace is not looked at.
    EXPECT_EQ(routeDisplayColor({element(gpxx, "RouteExtension", std::nullopt,
                                         {element(std::nullopt, "DisplayColor", QStringLiteral("Green"))})}),
              QStringLiteral("Green"));
}

} // namespace
} // namespace fq
