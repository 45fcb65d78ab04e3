// Shared script of the portal pages: the game catalogue, the box bridge and the game cards.
"use strict";

// The box hands trusted pages its bridge object as window.mvbox (and raises "mvboxready" when it
// arrives after the page's own scripts). Outside the box there is none.
function withBox(fn) {
  if (window.mvbox) { fn(window.mvbox); return; }
  document.addEventListener("mvboxready", function () { fn(window.mvbox); }, { once: true });
}

function coverColor(id) {
  var colors = ["#1f7ae0", "#e0561f", "#16a34a", "#9333ea", "#d97706", "#0891b2"];
  return colors[id % colors.length];
}

function el(tag, attrs, children) {
  var node = document.createElement(tag);
  Object.keys(attrs || {}).forEach(function (k) {
    if (k === "text") node.textContent = attrs[k];
    else if (k === "onclick") node.addEventListener("click", attrs[k]);
    else node.setAttribute(k, attrs[k]);
  });
  (children || []).forEach(function (c) { node.appendChild(c); });
  return node;
}

// Asks the box to download a game by its box link; outside the box the package downloads directly.
function downloadGame(game) {
  if (window.mvbox) {
    window.mvbox.callApi("Download", JSON.stringify({ url: game.link }), function () {});
  } else {
    window.location.href = game.download;
  }
}

// The browser games of the portal: 小游戏 ("flash") and 网页游戏 ("web") play in the page under
// /games/; the box runs them in its game host, in a tab of their own.
var browserGameTypes = { flash: "FlashGame", web: "WebGame" };

function playGame(game) {
  var url = window.location.origin + "/games/" + game.enName + ".html";
  if (window.mvbox) {
    window.mvbox.callApi("OpenTab", JSON.stringify({ type: browserGameTypes[game.category], title: game.name, url: url }),
                         function () {});
  } else {
    window.location.href = url;
  }
}

function gameCard(game) {
  var buttons = [el("button", { text: "下载", onclick: function () { downloadGame(game); } })];
  if (browserGameTypes[game.category])
    buttons.unshift(el("button", { "class": "play", text: "开始游戏", onclick: function () { playGame(game); } }));
  return el("div", { "class": "card", "data-id": String(game.id) }, [
    el("div", { "class": "cover", style: "background:" + coverColor(game.id), text: game.enName.slice(0, 2).toUpperCase() }),
    el("h2", { text: game.name }),
    el("p", { text: game.summary }),
    el("div", { "class": "actions" }, buttons)
  ]);
}

// Fills #games with the catalogue of a category ("" for all), optionally filtered by a keyword.
function showCatalogue(category, keyword) {
  var target = document.getElementById("games");
  fetch("/v5/games.json?c=" + encodeURIComponent(category || "")).then(function (r) { return r.json(); })
    .then(function (games) {
      target.textContent = "";
      var k = (keyword || "").trim().toLowerCase();
      var shown = games.filter(function (g) {
        return !k || g.name.toLowerCase().indexOf(k) >= 0 || g.enName.toLowerCase().indexOf(k) >= 0;
      });
      if (!shown.length) { target.appendChild(el("div", { "class": "empty", text: "没有找到游戏。" })); return; }
      shown.forEach(function (g) { target.appendChild(gameCard(g)); });
    })
    .catch(function () { target.textContent = "游戏列表暂时无法打开，请稍后再试。"; });
}
