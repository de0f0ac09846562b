import type { TranslationOverlay } from '../tableShape';

// Argentine Spanish: the texts that speak to the player use voseo.
export const esAR: TranslationOverlay = {
  errorFolder: 'No se pudo cambiar la carpeta del juego. Revisá la ubicación e intentá de nuevo.',
  errorDrive: 'La carpeta del juego no está disponible. Volvé a conectar su unidad e intentá de nuevo.',
  errorDestination: 'Esa carpeta del juego ya existe. Elegí otra carpeta principal.',
  errorNestedFolder: 'El juego no se puede mover dentro de una carpeta de juego. Elegí otra carpeta principal.',
  errorFolderLink: 'La carpeta del juego {folder} es un enlace. Elegí la carpeta a la que apunta.',
  errorFolderState: 'El estado de la instalación en {folder} está dañado. Conservá los archivos del juego y contactá a soporte.',
  errorFolderIncomplete: 'La carpeta {folder} no contiene una instalación completa del juego. Volvé a copiarla o elegí otra carpeta principal.',
  errorConnection: 'No se pudo conectar. Revisá tu conexión a internet e intentá de nuevo.',
  errorTimeout: 'Se agotó el tiempo de conexión. Intentá de nuevo.',
  errorServer: 'El servicio de descargas no está disponible. Intentá de nuevo más tarde.',
  errorDiskSpace: 'No hay suficiente espacio en disco. Liberá algo de espacio e intentá de nuevo.',
  errorPermission:
    'No se puede acceder a los archivos del juego. Revisá los permisos de la carpeta o tu software de seguridad.',
  errorFileLocked:
    'Los archivos del juego están en uso. Cerrá los demás programas que los usan e intentá de nuevo.',
  errorVerification: 'No se pudo verificar la actualización. Intentá de nuevo o contactá a soporte.',
  errorGameRunning: 'Cerrá el juego antes de continuar.',
  errorBusy: 'Hay otra operación en curso. Esperá a que termine.',
  errorInstallation: 'No se pudo leer la instalación. Abrí Ayuda y soporte para ver los detalles.',
  errorInstall: 'No se pudo completar la descarga o la instalación. Intentá de nuevo.',
  errorLaunch: 'No se pudo iniciar el juego. Probá Reparar en la configuración.',
  errorCheck: 'No se pudo buscar actualizaciones. Intentá de nuevo más tarde.',
  errorLauncherUpdate: 'No se pudo completar la actualización del launcher. Intentá de nuevo.',
  errorBrowser: 'No se pudo abrir tu navegador. Intentá de nuevo.',
  errorGeneric: 'No se pudo completar esa acción. Intentá de nuevo.',
  settings: 'Configuración',
  helpIntro:
    'Si una descarga se detiene, reanudala. Si el juego no se inicia, probá Reparar archivos en la configuración.',
  connectionInfo:
    'Revisá tu conexión, el espacio libre en disco y si algún software de seguridad bloqueó el juego. Si sospechás un problema de permisos, probá ejecutar el launcher como administrador.',
  filesVerified: 'Todos los archivos verificados. Ya podés jugar.',
  gameLaunched: 'Juego iniciado. ¡Disfrutá la partida!',
  copyManually: 'Seleccioná los datos de soporte y copialos manualmente.',
  folderUnchanged: 'El juego ya está en esta carpeta. No se cambió nada.',
  folderCreated: 'Se creó una nueva carpeta del juego. Instalá el juego para jugar.',
};
