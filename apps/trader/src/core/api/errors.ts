// Known status codes a trading server may put in a successful answer's
// `statusCode`, and the message the trader sees for each.
export const apiErrorMessages: Readonly<Record<string, string>> = Object.freeze({
  AUTH_ERROR: 'Hubo un problema con el inicio de sesión',
  INVALID_CREDENTIALS: 'Credenciales inválidas. Verifica tu usuario y contraseña',
  TOKEN_EXPIRED: 'Tu sesión ha expirado. Por favor, inicia sesión nuevamente',
  UNAUTHORIZED: 'No tienes permisos para realizar esta acción',
  VALIDATION_ERROR: 'Los datos proporcionados no son válidos',
  REQUIRED_FIELD: 'Hay campos obligatorios que no han sido completados',
  INVALID_FORMAT: 'El formato de los datos no es correcto',
  SERVER_ERROR: 'Error interno del servidor. Intenta nuevamente más tarde',
  SERVICE_UNAVAILABLE: 'El servicio no está disponible temporalmente',
  DATABASE_ERROR: 'Error en la base de datos. Contacta al administrador',
  NETWORK_ERROR: 'Error de conexión. Verifica tu conexión a internet',
  TIMEOUT_ERROR: 'La solicitud tardó demasiado tiempo. Intenta nuevamente',
  GROUP_NOT_FOUND: 'El grupo solicitado no existe',
  GROUP_ALREADY_EXISTS: 'Ya existe un grupo con ese nombre',
  INSUFFICIENT_PERMISSIONS: 'No tienes permisos suficientes para esta operación',
  400: 'Solicitud incorrecta',
  401: 'No autorizado',
  403: 'Acceso prohibido',
  404: 'Recurso no encontrado',
  422: 'Datos no procesables',
  500: 'Error interno del servidor',
  502: 'Error de gateway',
  503: 'Servicio no disponible',
  DEFAULT: 'Ha ocurrido un error inesperado',
})

/** Message for a `statusCode` of a successful answer, or undefined when it is not a known one. */
export function statusCodeMessage(statusCode: unknown): string | undefined {
  if (statusCode === undefined || statusCode === null || statusCode === '') return undefined
  if (typeof statusCode !== 'string' && typeof statusCode !== 'number') return undefined
  const key = String(statusCode)
  return Object.prototype.hasOwnProperty.call(apiErrorMessages, key) ? apiErrorMessages[key] : undefined
}

/** Body of an error answer of the trading server. */
export interface ApiErrorBody {
  error?: { message?: string; code?: string } | string
  message?: string
  errors?: Array<{ field?: string; message?: string } | string>
  [key: string]: unknown
}

/**
 * A failed request. `status` and `body` are present when the server answered;
 * screens hand `body` to the validation toast.
 */
export class ApiError extends Error {
  status?: number
  code?: string
  body?: unknown

  constructor(message: string, init: { status?: number; code?: string; body?: unknown; cause?: unknown } = {}) {
    super(message, init.cause === undefined ? undefined : { cause: init.cause })
    this.name = 'ApiError'
    if (init.status !== undefined) this.status = init.status
    if (init.code !== undefined) this.code = init.code
    if (init.body !== undefined) this.body = init.body
  }
}

/** Applies the server's own text and code from an error answer's body to the error. */
export function applyErrorBody(error: ApiError, body: unknown): ApiError {
  if (!body || typeof body !== 'object') return error
  const b = body as ApiErrorBody
  if (b.error && typeof b.error === 'object') {
    const msg = b.error.message || b.error.code
    if (msg) error.message = String(msg)
    if (b.error.code !== undefined) error.code = String(b.error.code)
  } else if (typeof b.error === 'string' && b.error !== '') {
    error.message = b.error
  } else if (b.message !== undefined && b.message !== null) {
    error.message = String(b.message)
  }
  return error
}
