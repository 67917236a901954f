// Answers are Markdown from outside the app: rendered, then sanitised so they
// can only format text. Nothing in them may run script, load content or
// navigate: links become their text with the address shown beside it.
import DOMPurify from 'dompurify'
import { Marked } from 'marked'

const marked = new Marked({ gfm: true, breaks: true })

const FORBID_TAGS = [
  'img', 'picture', 'video', 'audio', 'source', 'track', 'iframe', 'frame', 'object', 'embed', 'form', 'input',
  'button', 'textarea', 'select', 'option', 'style', 'link', 'meta', 'base', 'svg', 'math', 'template',
]
// An id would put the answer's element in the window's named globals and
// beside the app's own ids.
const FORBID_ATTR = ['style', 'src', 'srcset', 'action', 'formaction', 'background', 'poster', 'xlink:href', 'target', 'id']

function inertLinks(root: DocumentFragment): void {
  for (const a of Array.from(root.querySelectorAll('a'))) {
    const doc = a.ownerDocument
    const text = a.textContent ?? ''
    const href = a.getAttribute('href') ?? ''
    const out = doc.createDocumentFragment()
    const label = doc.createElement('span')
    label.className = 'chat-link'
    label.textContent = text || href
    out.appendChild(label)
    if (href && text && href !== text && href !== `mailto:${text}`) {
      out.appendChild(doc.createTextNode(' ('))
      const address = doc.createElement('span')
      address.className = 'chat-link-address'
      address.textContent = href
      out.appendChild(address)
      out.appendChild(doc.createTextNode(')'))
    }
    a.replaceWith(out)
  }
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}

/** Markdown (GitHub-flavoured, line breaks honoured) as sanitised HTML. */
export function renderMarkdown(text: string): string {
  // Without a working sanitiser nothing is rendered as markup.
  if (!DOMPurify.isSupported) return escapeHtml(text)
  const html = marked.parse(text, { async: false }) as string
  const fragment = DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS,
    FORBID_ATTR,
    RETURN_DOM_FRAGMENT: true,
  }) as DocumentFragment
  inertLinks(fragment)
  const box = document.createElement('div')
  box.appendChild(fragment)
  return box.innerHTML
}
