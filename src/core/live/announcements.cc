#include "core/live/announcements.h"

#include <string_view>

#include "core/live/reading_rules.h"
#include "core/live/service_link.h"
#include "core/service/service.h"
#include "core/util/text.h"

namespace qor {
namespace {

constexpr std::size_t kNewsBodyChars = 180;
constexpr std::size_t kMailTitleChars = 120;
constexpr std::size_t kMailPreviewChars = 180;
constexpr std::string_view kNameSeparator = " — ";

// The member when present (whatever its value), null otherwise.
const Json& member(const Json& value, std::string_view key) {
  static const Json kNull;
  if (!value.is_object()) {
    return kNull;
  }
  const auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

bool present(const Json& value, std::string_view key) {
  return value.is_object() && value.contains(key);
}

bool has_visible_text(std::string_view text) { return !trim_unicode_whitespace(text).empty(); }

std::string avatar(const Json& user) {
  return present(user, "avatar_full") ? text_field(user, {"avatar_full"})
                                      : text_field(user, {"avatar"});
}

std::string media_word(std::string_view file_type) {
  if (file_type == "audio") {
    return "Голосовое сообщение";
  }
  if (file_type == "image" || file_type == "gif") {
    return "Изображение";
  }
  if (file_type == "video") {
    return "Видео";
  }
  if (file_type.empty()) {
    return "Новое сообщение";
  }
  return "Файл";
}

std::string dm_link(std::int64_t conversation) {
  return service_link({{"mobile_open", "dm"}, {"conversation", std::to_string(conversation)}});
}

std::string news_link(std::int64_t post) {
  return service_link({{"mobile_open", "news"}, {"post", std::to_string(post)}});
}

}  // namespace

Notification live_message_notification(const Json& event) {
  const Json& m = member(event, "message");
  const std::string content = text_field(m, {"content"});
  return Notification{
      .key = "message:" + std::to_string(int_field(m, "id")),
      .kind = "message",
      .title = text_field(m, {"username"}),
      .body = has_visible_text(content) ? content : media_word(text_field(m, {"file_type"})),
      .icon = avatar(m),
      .target = dm_link(int_field(m, "conversation_id")),
  };
}

Notification polled_message_notification(const Json& conversation) {
  const Json& members = member(conversation, "members");
  const Json& user = members.is_array() && !members.empty() ? members.front() : Json();
  const std::int64_t id = int_field(conversation, "id");
  return Notification{
      .key = "message-poll:" + std::to_string(id) + ":" +
             text_field(conversation, {"last_message_at"}),
      .kind = "message",
      .title = text_field(user, {"username"}),
      .body = text_field(conversation, {"last_message"}),
      .icon = avatar(user),
      .target = dm_link(id),
  };
}

std::optional<Notification> live_news_notification(const Json& event) {
  if (text_field(event, {"slug"}) != "news") {
    return std::nullopt;
  }
  const Json& post = member(event, "post");
  const std::int64_t id = int_field(post, "id");
  std::string content = text_field(post, {"content"});
  std::ranges::replace(content, '\n', ' ');
  std::ranges::replace(content, '\r', ' ');
  return Notification{
      .key = "news:" + std::to_string(id),
      .kind = "news",
      .title = text_field(post, {"title"}),
      .body = first_chars(content, kNewsBodyChars),
      .icon = "",
      .target = news_link(id),
  };
}

Notification polled_news_notification(const Json& post) {
  const std::int64_t id = int_field(post, "id");
  return Notification{
      .key = "news-poll:" + std::to_string(id),
      .kind = "news",
      .title = text_field(post, {"title"}),
      .body = first_chars(text_field(post, {"content"}), kNewsBodyChars),
      .icon = "",
      .target = news_link(id),
  };
}

Notification achievement_notification(const Json& event) {
  const std::string achievement = text_field(event, {"achievement", "name"});
  const std::string game = text_field(event, {"game", "name"});
  const Json& unlocked = member(event, "achievement");
  return Notification{
      .key = "achievement:" + achievement + ":" + game,
      .kind = "game",
      .title = "Достижение разблокировано",
      .body = achievement + std::string(kNameSeparator) + game,
      .icon = present(unlocked, "icon_url") ? text_field(unlocked, {"icon_url"})
                                            : text_field(event, {"game", "icon_url"}),
      .target = service_link(
          {{"mobile_open", "achievements"}, {"game", text_field(event, {"game", "id"})}}),
  };
}

Notification save_notification(const Json& event) {
  const std::string game = text_field(event, {"game", "name"});
  const std::string slot = text_field(event, {"save", "slot"});
  return Notification{
      .key = "save:" + game + ":" + slot,
      .kind = "game",
      .title = "Сохранение обновлено",
      .body = game + std::string(kNameSeparator) + slot,
      .icon = text_field(event, {"game", "icon_url"}),
      .target =
          service_link({{"mobile_open", "saves"}, {"game", text_field(event, {"game", "id"})}}),
  };
}

std::optional<Notification> mail_notification(std::string_view mailbox, std::string_view uid,
                                              const Json& detail, const Json& summary,
                                              const Json* event) {
  if (mailbox.empty() || uid.empty() || uid == "0") {
    return std::nullopt;
  }
  const Json& mail = present(detail, "message") ? member(detail, "message") : summary;
  const Json no_event;
  const Json& e = event != nullptr ? *event : no_event;

  std::string subject = "(без темы)";
  for (const std::string& candidate :
       {text_field(mail, {"subject"}), text_field(summary, {"subject"}),
        event != nullptr ? text_field(e, {"subject"}) : std::string()}) {
    if (has_visible_text(candidate)) {
      subject = candidate;
      break;
    }
  }

  std::string sender;
  if (const Json& from = member(mail, "from"); from.is_array() && !from.empty()) {
    const std::string name = text_field(from.front(), {"name"});
    sender = trim_unicode_whitespace(
        has_visible_text(name) ? name : text_field(from.front(), {"address"}));
  }
  if (sender.empty() && event != nullptr) {
    sender = trim_unicode_whitespace(present(e, "from_name") ? text_field(e, {"from_name"})
                                                             : text_field(e, {"from"}));
  }
  const std::string preview = clip_text(text_field(mail, {"text"}), kMailPreviewChars);

  std::string body;
  if (!sender.empty() && !preview.empty()) {
    body = sender + ": " + preview;
  } else if (!sender.empty()) {
    body = "От: " + sender;
  } else if (!preview.empty()) {
    body = preview;
  } else {
    body = "Письмо без текстового содержимого";
  }
  return Notification{
      .key = "mail:" + std::string(mailbox) + ":" + std::string(uid),
      .kind = "mail",
      .title = clip_text(subject, kMailTitleChars),
      .body = std::move(body),
      .icon = "",
      .target = service_link(
          {{"mobile_open", "mail"}, {"mailbox", std::string(mailbox)}, {"uid", std::string(uid)}}),
  };
}

std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string newest_mail_path(std::string_view mailbox) {
  return std::string(service::kMailboxesPath) + "/" + path_segment(mailbox) +
         "/messages?folder=inbox&limit=1";
}

std::string mail_detail_path(std::string_view mailbox, std::string_view uid) {
  return std::string(service::kMailboxesPath) + "/" + path_segment(mailbox) + "/messages/" +
         path_segment(uid) + "?folder=inbox";
}

}  // namespace qor
